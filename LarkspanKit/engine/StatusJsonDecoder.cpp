// Decoding the engine's status document (EngineStatus::fromJson, StatusUpdate::decode) and the
// legacy Member record, straight from the bytes into the document's types.
//
// The document is read once, in its own order, through JsonReader (simdjson On-Demand, accepting
// what Qt's JSON reader accepts). Every value is read, so that a malformed document fails
// whole, and the members of each object are gathered before the object is judged, so that the
// failure named is the one the rules name first, whatever the order of the members: a document
// that is not JSON fails as such, then one whose text is not valid Unicode, then the first
// offending key in the fixed order of the keys (state, signed_in, allow_incoming,
// network_domain, member, self, devices, services, health; within an entry its own keys in
// order). A key given twice counts with its last value, as in Qt's reader.
#include "async/Errors.h"
#include "engine/EngineStatus.h"
#include "engine/StatusDigests.h"
#include "engine/StatusUpdate.h"
#include "json/JsonReader.h"
#include "json/JsonText.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

using JsonReader::MemberName;
using JsonReader::Type;
using JsonReader::take;
using JsonReader::value;

// Where in the document a value sits. Paths are chained on the stack while decoding and only
// rendered into text when a value is rejected, so a successful decode pays nothing for them.
struct Path
{
    const Path *parent = nullptr;
    QLatin1StringView key;
    qsizetype index = -1;

    QString render() const
    {
        QString out = parent ? parent->render() : QString();
        if (index >= 0) {
            out += u'[' + QString::number(index) + u']';
        } else if (!key.isEmpty()) {
            if (!out.isEmpty())
                out += u'.';
            out += key;
        }
        return out;
    }
};

[[noreturn]] void fail(const Path &path, const QString &problem)
{
    const QString where = path.render();
    throw DecodingError(where.isEmpty() ? problem : where + u": "_s + problem);
}

QString typeName(Type type)
{
    switch (type) {
    case Type::null:
        return u"null"_s;
    case Type::boolean:
        return u"a boolean"_s;
    case Type::number:
        return u"a number"_s;
    case Type::string:
        return u"a string"_s;
    case Type::array:
        return u"an array"_s;
    case Type::object:
        return u"an object"_s;
    case Type::missing:
        break;
    }
    return u"nothing"_s;
}

[[noreturn]] void failType(const Path &path, Type expected, Type found)
{
    fail(path, u"expected "_s + typeName(expected) + u", found "_s + typeName(found));
}

// A short, printable excerpt of an outside text for an error message.
QString excerpt(const QString &text)
{
    constexpr qsizetype limit = 40;
    QString out = text.left(limit);
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control || c.isSurrogate())
            c = u'?';
    }
    if (text.size() > limit)
        out += u'\u2026';
    return u'"' + out + u'"';
}

// Texts that repeat across the entries of a document (systems, kinds, relays, connections):
// decoded once and shared, so that ten thousand Devices do not hold ten thousand copies of
// "linux". Keyed by the bytes as written; a few distinct texts at most are kept.
class SharedTexts
{
public:
    QString read(std::string_view written)
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_entries[size_t(i)].written == written)
                return m_entries[size_t(i)].text;
        }
        QString text = JsonReader::decodeString(written);
        if (m_count < int(m_entries.size()))
            m_entries[size_t(m_count++)] = {written, text};
        return text;
    }

private:
    struct Entry
    {
        std::string_view written; // into the document being read
        QString text;
    };
    std::array<Entry, 8> m_entries;
    int m_count = 0;
};

struct DocumentTexts
{
    SharedTexts systems;
    SharedTexts connections;
    SharedTexts relays;
    SharedTexts kinds;
};

// A member's value, read where it belongs when it has the expected type; any other is checked
// and its type noted (`type`: what the last member of that name held).
QString text(value &v, std::string_view token, SharedTexts *shared)
{
    const std::string_view written = JsonReader::readWrittenString(v, token);
    return shared ? shared->read(written) : JsonReader::decodeString(written);
}

void read(value &v, Type &type, QString &into, int depth, SharedTexts *shared = nullptr)
{
    const std::string_view token = JsonReader::tokenOf(v);
    type = JsonReader::typeOf(token);
    if (type == Type::string)
        into = text(v, token, shared);
    else
        JsonReader::validate(v, depth);
}

void read(value &v, Type &type, std::optional<QString> &into, int depth, SharedTexts *shared = nullptr)
{
    const std::string_view token = JsonReader::tokenOf(v);
    type = JsonReader::typeOf(token);
    if (type == Type::string) {
        into = text(v, token, shared);
    } else {
        into.reset();
        JsonReader::validate(v, depth);
    }
}

void read(value &v, Type &type, bool &into, int depth)
{
    type = JsonReader::typeOf(v);
    if (type == Type::boolean)
        into = JsonReader::readBool(v);
    else
        JsonReader::validate(v, depth);
}

void required(Type found, Type expected, const Path &at, QLatin1StringView key)
{
    if (found == Type::missing)
        fail(Path{&at, key}, u"required key is missing"_s);
    if (found != expected)
        failType(Path{&at, key}, expected, found);
}

// Missing and null read as absent; another type than `expected` fails.
bool isPresent(Type found, Type expected, const Path &at, QLatin1StringView key)
{
    if (found == Type::missing || found == Type::null)
        return false;
    if (found != expected)
        failType(Path{&at, key}, expected, found);
    return true;
}

void optional(Type found, std::optional<QString> &text, const Path &at, QLatin1StringView key)
{
    if (!isPresent(found, Type::string, at, key))
        text.reset();
}

// --- Member, Device and Service: each object's members read in the document's order, then
// judged in the order of their keys.

EngineStatus::Member readMember(simdjson::ondemand::object object, const Path &at, int depth)
{
    EngineStatus::Member member;
    Type name = Type::missing, email = Type::missing, picture = Type::missing;
    JsonReader::readMembers(object, depth, [&](const MemberName &key, value &v) {
        if (key.is("name"))
            read(v, name, member.name, depth);
        else if (key.is("email"))
            read(v, email, member.email, depth);
        else if (key.is("picture"))
            read(v, picture, member.picture, depth);
        else
            return false;
        return true;
    });
    required(name, Type::string, at, "name"_L1);
    required(email, Type::string, at, "email"_L1);
    optional(picture, member.picture, at, "picture"_L1);
    return member;
}

// Into `device`, which is as default-constructed.
void readDevice(simdjson::ondemand::object object, const Path &at, int depth, DocumentTexts &texts,
                EngineStatus::Device &device)
{
    Type name = Type::missing, dnsName = Type::missing, address = Type::missing, os = Type::missing,
         online = Type::missing, connection = Type::missing, relay = Type::missing;
    std::optional<QString> connectionText;
    JsonReader::readMembers(object, depth, [&](const MemberName &key, value &v) {
        if (key.is("name"))
            read(v, name, device.name, depth);
        else if (key.is("dns_name"))
            read(v, dnsName, device.dnsName, depth);
        else if (key.is("address"))
            read(v, address, device.address, depth);
        else if (key.is("os"))
            read(v, os, device.os, depth, &texts.systems);
        else if (key.is("online"))
            read(v, online, device.online, depth);
        else if (key.is("connection"))
            read(v, connection, connectionText, depth, &texts.connections);
        else if (key.is("relay"))
            read(v, relay, device.relay, depth, &texts.relays);
        else
            return false;
        return true;
    });
    required(name, Type::string, at, "name"_L1);
    required(dnsName, Type::string, at, "dns_name"_L1);
    required(address, Type::string, at, "address"_L1);
    required(os, Type::string, at, "os"_L1);
    required(online, Type::boolean, at, "online"_L1);
    if (isPresent(connection, Type::string, at, "connection"_L1)) {
        device.connection = EngineStatus::connectionFromText(*connectionText);
        if (!device.connection)
            fail(Path{&at, "connection"_L1}, u"expected \"direct\" or \"relayed\", found "_s + excerpt(*connectionText));
    }
    optional(relay, device.relay, at, "relay"_L1);
}

// Into `service`, which is as default-constructed.
void readService(simdjson::ondemand::object object, const Path &at, int depth, DocumentTexts &texts,
                 EngineStatus::Service &service)
{
    Type name = Type::missing, dnsName = Type::missing, address = Type::missing, kind = Type::missing,
         url = Type::missing;
    JsonReader::readMembers(object, depth, [&](const MemberName &key, value &v) {
        if (key.is("name"))
            read(v, name, service.name, depth);
        else if (key.is("dns_name"))
            read(v, dnsName, service.dnsName, depth);
        else if (key.is("address"))
            read(v, address, service.address, depth);
        else if (key.is("kind"))
            read(v, kind, service.kind, depth, &texts.kinds);
        else if (key.is("url"))
            read(v, url, service.url, depth);
        else
            return false;
        return true;
    });
    required(name, Type::string, at, "name"_L1);
    required(dnsName, Type::string, at, "dns_name"_L1);
    required(address, Type::string, at, "address"_L1);
    required(kind, Type::string, at, "kind"_L1);
    optional(url, service.url, at, "url"_L1);
    if (service.url && !EngineStatus::isValidURLText(*service.url))
        fail(Path{&at, "url"_L1}, u"not a valid URL: "_s + excerpt(*service.url));
}

// An object-valued member of the document (member, self): read when it is an object, its first
// failure kept to be told in its turn.
template<typename T>
struct ObjectSlot
{
    Type type = Type::missing;
    std::optional<T> decoded;
    QString failure;
};

template<typename T, typename ReadObject>
void read(value &v, ObjectSlot<T> &slot, const Path &at, int depth, ReadObject readObject)
{
    slot = {};
    slot.type = JsonReader::typeOf(v);
    if (slot.type != Type::object) {
        JsonReader::validate(v, depth);
        return;
    }
    try {
        slot.decoded = readObject(take(v.get_object()), at, depth + 1);
    } catch (const DecodingError &failure) {
        slot.failure = failure.debugDescription();
    }
}

template<typename T>
std::optional<T> optional(ObjectSlot<T> &slot, const Path &at, QLatin1StringView key)
{
    if (!isPresent(slot.type, Type::object, at, key))
        return std::nullopt;
    if (!slot.decoded)
        throw DecodingError(slot.failure);
    return std::move(slot.decoded);
}

// A list of Devices or Services decoded against the same list of the previous document
// (`previous`, described by `previousDigests`), or on its own when there is none; entries are
// handed over one by one, in order.
//
// As long as the previous one: an update of it. Only the entries whose digests differ from those
// at the same places are kept; the others are dropped here, the previous list holds them.
//
// Otherwise the list whole, with a digest of every entry. An entry whose digest is that of the
// entry at the same place in the previous list is taken from there, so that the two share their
// texts; when every entry is taken, the list is the start of the previous one, shared.
template<typename T>
class EntryCollector
{
public:
    EntryCollector(qsizetype count, const QList<T> *previous, const std::vector<quint64> *previousDigests)
        : m_count(count)
        , m_previous(previous)
        , m_previousDigests(previousDigests)
        , m_reusable(previous ? std::min(previous->size(), qsizetype(previousDigests->size())) : 0)
    {
        m_out.whole = !previous || previous->size() != count;
        if (m_out.whole)
            m_out.digests.reserve(size_t(count));
        if (m_out.whole && !previous) {
            m_diverged = true;
            m_out.list.reserve(count);
        }
    }

    // Where the next entry is to be decoded, as default-constructed: its place in the list, or
    // a scratch entry while it may be one the previous list holds already.
    T &next()
    {
        if (inList())
            return m_out.list.emplaceBack();
        m_scratch = T{};
        return m_scratch;
    }

    // Takes the entry decoded where `next` said.
    void commit()
    {
        const qsizetype index = m_index++;
        const bool placed = inList();
        T &entry = placed ? m_out.list.back() : m_scratch;
        const quint64 digest = StatusDigests::digest(entry);
        const bool taken = index < m_reusable && (*m_previousDigests)[size_t(index)] == digest;
        if (!m_out.whole) {
            if (!taken)
                m_out.replaced.push_back({index, std::move(entry), digest});
            return;
        }
        m_out.digests.push_back(digest);
        if (placed) {
            if (taken)
                entry = (*m_previous)[index];
            return;
        }
        if (taken) // the list is still the start of the previous one
            return;
        m_diverged = true;
        m_out.list.reserve(m_count);
        if (index > 0)
            m_out.list.append(m_previous->first(index));
        m_out.list.append(std::move(entry));
    }

    StatusUpdate::ListUpdate<T> finish() &&
    {
        if (m_out.whole && !m_diverged && m_count > 0)
            m_out.list = m_previous->first(m_count);
        return std::move(m_out);
    }

private:
    bool inList() const { return m_out.whole && m_diverged; }

    const qsizetype m_count;
    const QList<T> *m_previous;
    const std::vector<quint64> *m_previousDigests;
    const qsizetype m_reusable;
    StatusUpdate::ListUpdate<T> m_out;
    T m_scratch;
    // The list is built only from the first entry that is not taken from the previous list,
    // which until then holds the list's start.
    bool m_diverged = false;
    qsizetype m_index = 0;
};

// The Devices or the Services of the document: read whole, decoded until the first failure.
template<typename T>
struct ListSlot
{
    Type type = Type::missing;
    std::optional<StatusUpdate::ListUpdate<T>> decoded;
    QString failure;
};

template<typename T, typename ReadEntry>
void read(value &v, ListSlot<T> &slot, const Path &at, ReadEntry readEntry, const QList<T> *previous,
          const std::vector<quint64> *previousDigests)
{
    constexpr int depth = 1; // a key of the top-level object
    slot = {};
    slot.type = JsonReader::typeOf(v);
    if (slot.type != Type::array) {
        JsonReader::validate(v, depth);
        return;
    }
    simdjson::ondemand::array array = take(v.get_array());
    const auto count = qsizetype(take(array.count_elements()));
    EntryCollector<T> collector(count, previous, previousDigests);
    bool failed = false;
    qsizetype index = 0;
    for (auto element : array) {
        value item = take(std::move(element));
        const Path at_element{&at, {}, index++};
        const Type type = JsonReader::typeOf(item);
        if (failed || type != Type::object) {
            JsonReader::validate(item, depth + 1);
            if (!failed) {
                failed = true;
                try {
                    failType(at_element, Type::object, type);
                } catch (const DecodingError &failure) {
                    slot.failure = failure.debugDescription();
                }
            }
            continue;
        }
        try {
            T &entry = collector.next();
            readEntry(take(item.get_object()), at_element, depth + 2, entry);
            collector.commit();
        } catch (const DecodingError &failure) {
            failed = true;
            slot.failure = failure.debugDescription();
        }
    }
    if (!failed)
        slot.decoded = std::move(collector).finish();
}

template<typename T>
StatusUpdate::ListUpdate<T> required(ListSlot<T> &slot, const Path &at, QLatin1StringView key)
{
    required(slot.type, Type::array, at, key);
    if (!slot.decoded)
        throw DecodingError(slot.failure);
    return std::move(*slot.decoded);
}

struct HealthSlot
{
    Type type = Type::missing;
    QStringList texts;
    QString failure;
};

void read(value &v, HealthSlot &slot, const Path &at)
{
    constexpr int depth = 1;
    slot = {};
    slot.type = JsonReader::typeOf(v);
    if (slot.type != Type::array) {
        JsonReader::validate(v, depth);
        return;
    }
    qsizetype index = 0;
    for (auto element : take(v.get_array())) {
        value item = take(std::move(element));
        const Type type = JsonReader::typeOf(item);
        if (type == Type::string && slot.failure.isNull()) {
            slot.texts.append(JsonReader::readString(item));
        } else {
            JsonReader::validate(item, depth + 1);
            if (slot.failure.isNull()) {
                try {
                    failType(Path{&at, {}, index}, Type::string, type);
                } catch (const DecodingError &failure) {
                    slot.failure = failure.debugDescription();
                }
            }
        }
        ++index;
    }
}

[[noreturn]] void failMalformed(const QByteArray &bytes)
{
    throw DecodingError(JsonReader::describeMalformed(bytes));
}

void checkText(const QByteArray &bytes)
{
    if (const qsizetype at = JsonText::firstInvalidEscape(bytes); at >= 0)
        throw DecodingError(u"text that is not valid Unicode at offset "_s + QString::number(at));
}

// Reads the top-level array that is not a status document, so that a malformed one fails as
// such first.
[[noreturn]] void failArray(JsonReader::Document &document)
{
    for (auto element : document.rootArray()) {
        value item = take(std::move(element));
        JsonReader::validate(item, 1);
    }
    document.finish();
    throw DecodingError(u"expected an object, found an array"_s);
}

} // namespace

// Decodes a status document into an update of the document before it (see StatusUpdate.h).
struct StatusUpdateDecoder
{
    static StatusUpdate decode(const QByteArray &bytes, const EngineStatus *previous)
    {
        // Only a decoded document whose lists are as its digests describe them lends entries.
        const StatusDigests *before = previous ? StatusDigests::of(*previous) : nullptr;
        const Path root;
        const Path memberPath{&root, "member"_L1};
        const Path selfPath{&root, "self"_L1};
        const Path devicesPath{&root, "devices"_L1};
        const Path servicesPath{&root, "services"_L1};
        const Path healthPath{&root, "health"_L1};

        StatusUpdate update;
        EngineStatus &rest = update.m_rest;
        Type state = Type::missing, signedIn = Type::missing, allowIncoming = Type::missing,
             networkDomain = Type::missing;
        DocumentTexts texts;
        const auto readDeviceEntry = [&texts](simdjson::ondemand::object object, const Path &at, int depth,
                                              EngineStatus::Device &device) {
            readDevice(object, at, depth, texts, device);
        };
        const auto readServiceEntry = [&texts](simdjson::ondemand::object object, const Path &at, int depth,
                                               EngineStatus::Service &service) {
            readService(object, at, depth, texts, service);
        };
        const auto readSelf = [&texts](simdjson::ondemand::object object, const Path &at, int depth) {
            EngineStatus::Device device;
            readDevice(object, at, depth, texts, device);
            return device;
        };
        ObjectSlot<EngineStatus::Member> member;
        ObjectSlot<EngineStatus::Device> self;
        ListSlot<EngineStatus::Device> devices;
        ListSlot<EngineStatus::Service> services;
        HealthSlot health;
        try {
            JsonReader::Document document(bytes);
            if (document.rootType() != Type::object)
                failArray(document);
            constexpr int depth = 1;
            JsonReader::readMembers(document.rootObject(), depth, [&](const MemberName &key, value &v) {
                if (key.is("devices"))
                    read(v, devices, devicesPath, readDeviceEntry, before ? &before->describedDevices : nullptr,
                         before ? &before->devices : nullptr);
                else if (key.is("services"))
                    read(v, services, servicesPath, readServiceEntry, before ? &before->describedServices : nullptr,
                         before ? &before->services : nullptr);
                else if (key.is("state"))
                    read(v, state, rest.state, depth);
                else if (key.is("signed_in"))
                    read(v, signedIn, rest.signedIn, depth);
                else if (key.is("allow_incoming"))
                    read(v, allowIncoming, rest.allowIncoming, depth);
                else if (key.is("network_domain"))
                    read(v, networkDomain, rest.networkDomain, depth);
                else if (key.is("member"))
                    read(v, member, memberPath, depth, readMember);
                else if (key.is("self"))
                    read(v, self, selfPath, depth, readSelf);
                else if (key.is("health"))
                    read(v, health, healthPath);
                else
                    return false;
                return true;
            });
            document.finish();
        } catch (const JsonReader::Malformed &) {
            failMalformed(bytes);
        }
        checkText(bytes);

        required(state, Type::string, root, "state"_L1);
        required(signedIn, Type::boolean, root, "signed_in"_L1);
        required(allowIncoming, Type::boolean, root, "allow_incoming"_L1);
        optional(networkDomain, rest.networkDomain, root, "network_domain"_L1);
        rest.member = optional(member, root, "member"_L1);
        rest.self = optional(self, root, "self"_L1);
        update.m_devices = required(devices, root, "devices"_L1);
        update.m_services = required(services, root, "services"_L1);
        if (isPresent(health.type, Type::array, root, "health"_L1)) {
            if (!health.failure.isNull())
                throw DecodingError(health.failure);
            rest.health = std::move(health.texts);
        }
        if (!update.m_devices.whole || !update.m_services.whole)
            update.m_against = previous->digests;
        update.m_bytes = bytes;
        return update;
    }
};

StatusUpdate StatusUpdate::decode(const QByteArray &bytes, const EngineStatus *previous)
{
    return StatusUpdateDecoder::decode(bytes, previous);
}

std::optional<StatusUpdate> StatusUpdate::tryDecode(const QByteArray &bytes, const EngineStatus *previous,
                                                    QString *error)
{
    try {
        return StatusUpdateDecoder::decode(bytes, previous);
    } catch (const DecodingError &failure) {
        if (error)
            *error = failure.debugDescription();
        return std::nullopt;
    }
}

EngineStatus::Member EngineStatus::Member::fromJson(const QByteArray &bytes)
{
    ObjectSlot<Member> member;
    try {
        JsonReader::Document document(bytes);
        if (document.rootType() != Type::object)
            failArray(document);
        // The record is the top-level object itself.
        try {
            member.decoded = readMember(document.rootObject(), Path{}, 1);
        } catch (const DecodingError &failure) {
            member.failure = failure.debugDescription();
        }
        document.finish();
    } catch (const JsonReader::Malformed &) {
        failMalformed(bytes);
    }
    checkText(bytes);
    if (!member.decoded)
        throw DecodingError(member.failure);
    return std::move(*member.decoded);
}
