#include "engine/EngineStatus.h"

#include "async/Errors.h"
#include "engine/StatusDigests.h"
#include "engine/StatusUpdate.h"
#include "json/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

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

QString typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return u"a boolean"_s;
    case QJsonValue::Double:
        return u"a number"_s;
    case QJsonValue::String:
        return u"a string"_s;
    case QJsonValue::Array:
        return u"an array"_s;
    case QJsonValue::Object:
        return u"an object"_s;
    case QJsonValue::Undefined:
        break;
    }
    return u"nothing"_s;
}

[[noreturn]] void failType(const Path &path, QJsonValue::Type expected, QJsonValue::Type found)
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

// The value under `key` when it has the JSON type `type`. A missing key, null or another type
// fails. The reference points into `object`, which must outlive it.
QJsonValueConstRef required(const QJsonObject &object, const Path &at, QLatin1StringView key,
                            QJsonValue::Type type)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        fail(Path{&at, key}, u"required key is missing"_s);
    const QJsonValueConstRef value = *it;
    const QJsonValue::Type found = value.type();
    if (found != type)
        failType(Path{&at, key}, type, found);
    return value;
}

// Like `required`, except that a missing key and null both read as absent.
std::optional<QJsonValueConstRef> optionalValue(const QJsonObject &object, const Path &at,
                                           QLatin1StringView key, QJsonValue::Type type)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    const QJsonValueConstRef value = *it;
    const QJsonValue::Type found = value.type();
    if (found == QJsonValue::Null)
        return std::nullopt;
    if (found != type)
        failType(Path{&at, key}, type, found);
    return value;
}

QString requiredString(const QJsonObject &object, const Path &at, QLatin1StringView key)
{
    return required(object, at, key, QJsonValue::String).toString();
}

bool requiredBool(const QJsonObject &object, const Path &at, QLatin1StringView key)
{
    return required(object, at, key, QJsonValue::Bool).toBool();
}

std::optional<QString> optionalString(const QJsonObject &object, const Path &at, QLatin1StringView key)
{
    if (const auto value = optionalValue(object, at, key, QJsonValue::String))
        return value->toString();
    return std::nullopt;
}

QJsonObject objectElement(const QJsonValueConstRef &value, const Path &at)
{
    if (value.type() != QJsonValue::Object)
        failType(at, QJsonValue::Object, value.type());
    return value.toObject();
}

EngineStatus::Member decodeMember(const QJsonObject &object, const Path &at)
{
    EngineStatus::Member member;
    member.name = requiredString(object, at, "name"_L1);
    member.email = requiredString(object, at, "email"_L1);
    member.picture = optionalString(object, at, "picture"_L1);
    return member;
}

EngineStatus::Device decodeDevice(const QJsonObject &object, const Path &at)
{
    EngineStatus::Device device;
    device.name = requiredString(object, at, "name"_L1);
    device.dnsName = requiredString(object, at, "dns_name"_L1);
    device.address = requiredString(object, at, "address"_L1);
    device.os = requiredString(object, at, "os"_L1);
    device.online = requiredBool(object, at, "online"_L1);
    if (const auto text = optionalString(object, at, "connection"_L1)) {
        device.connection = EngineStatus::connectionFromText(*text);
        if (!device.connection)
            fail(Path{&at, "connection"_L1},
                 u"expected \"direct\" or \"relayed\", found "_s + excerpt(*text));
    }
    device.relay = optionalString(object, at, "relay"_L1);
    return device;
}

EngineStatus::Service decodeService(const QJsonObject &object, const Path &at)
{
    EngineStatus::Service service;
    service.name = requiredString(object, at, "name"_L1);
    service.dnsName = requiredString(object, at, "dns_name"_L1);
    service.address = requiredString(object, at, "address"_L1);
    service.kind = requiredString(object, at, "kind"_L1);
    service.url = optionalString(object, at, "url"_L1);
    if (service.url && !EngineStatus::isValidURLText(*service.url))
        fail(Path{&at, "url"_L1}, u"not a valid URL: "_s + excerpt(*service.url));
    return service;
}

template<typename T, typename Decode>
QList<T> decodeList(const QJsonArray &array, const Path &at, Decode decode)
{
    QList<T> out;
    out.reserve(array.size());
    qsizetype index = 0;
    for (const QJsonValueConstRef value : array) {
        const Path element{&at, {}, index++};
        out.emplaceBack(decode(value, element));
    }
    return out;
}

// A list of Devices or Services decoded against the same list of the previous document
// (`previous`, described by `previousDigests`), or on its own when there is none.
//
// As long as the previous one: an update of it. Only the entries whose digests differ from those
// at the same places are kept; the others are dropped here, the previous list holds them.
//
// Otherwise the list whole, with a digest of every entry. An entry whose digest is that of the
// entry at the same place in the previous list is taken from there, so that the two share their
// texts; when every entry is taken, the list is the start of the previous one, shared.
template<typename T, typename Decode>
StatusUpdate::ListUpdate<T> decodeEntries(const QJsonArray &array, const Path &at, Decode decode,
                                          const QList<T> *previous, const std::vector<quint64> *previousDigests)
{
    StatusUpdate::ListUpdate<T> out;
    const qsizetype count = array.size();
    out.whole = !previous || previous->size() != count;
    const qsizetype reusable = previous ? std::min(previous->size(), qsizetype(previousDigests->size())) : 0;
    if (out.whole)
        out.digests.reserve(size_t(count));
    // Built only from the first entry that is not taken from the previous list, which until then
    // holds the list's start.
    bool diverged = false;
    qsizetype index = 0;
    for (const QJsonValueConstRef value : array) {
        const Path element{&at, {}, index};
        T entry = decode(value, element);
        const quint64 digest = StatusDigests::digest(entry);
        const bool taken = index < reusable && (*previousDigests)[size_t(index)] == digest;
        if (!out.whole) {
            if (!taken)
                out.replaced.push_back({index, std::move(entry), digest});
            ++index;
            continue;
        }
        out.digests.push_back(digest);
        if (!diverged && !taken) {
            diverged = true;
            out.list.reserve(count);
            if (index > 0)
                out.list.append(previous->first(index));
        }
        if (diverged)
            out.list.append(taken ? (*previous)[index] : std::move(entry));
        ++index;
    }
    if (out.whole && !diverged && count > 0)
        out.list = previous->first(count);
    return out;
}

// The top-level object of a JSON text, or a DecodingError.
QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(u"not valid JSON: "_s + error.errorString() + u" at offset "_s
                            + QString::number(error.offset));
    if (!document.isObject())
        throw DecodingError(document.isArray() ? u"expected an object, found an array"_s
                                               : u"expected an object"_s);
    if (const qsizetype at = JsonText::firstInvalidEscape(bytes); at >= 0)
        throw DecodingError(u"text that is not valid Unicode at offset "_s + QString::number(at));
    return document.object();
}

// --- URL validation
//
// Building a QUrl costs about ten times as much as copying the text, which dominates decoding a
// large status. The usual shape of a Service URL, "scheme://host[:port][/path][?query][#frag]"
// in plain ASCII with a DNS name or an IPv4 address, is recognised here directly. This check
// only ever accepts text that QUrl's strict parser accepts too (a test compares the two on many
// generated texts); anything it is not sure of goes to QUrl.

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A dotted-quad IPv4 address without leading zeros.
bool isPlainIPv4(QStringView host)
{
    int parts = 0;
    for (const QStringView part : host.tokenize(u'.')) {
        if (++parts > 4 || part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (!isDigit(c.unicode()))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
    }
    return parts == 4;
}

// Lower-case labels of letters, digits and inner hyphens, 1 to 63 characters each, not ACE
// ("xn--"), the last one not all digits.
bool isPlainDnsName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    bool lastAllDigits = false;
    for (const QStringView label : host.tokenize(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
            || label.startsWith(u"xn--"))
            return false;
        lastAllDigits = true;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            if (isDigit(u))
                continue;
            lastAllDigits = false;
            if (!(u >= u'a' && u <= u'z') && u != u'-')
                return false;
        }
    }
    return !lastAllDigits;
}

bool isPlainUrlCharacter(char16_t c)
{
    if (isAsciiLetter(c) || isDigit(c))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~':                                    // unreserved
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')': case u'*':   // sub-delims
    case u'+': case u',': case u';': case u'=':
    case u':': case u'@': case u'/': case u'?':
        return true;
    default:
        return false;
    }
}

bool isPlainAbsoluteURL(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (n == 0 || !isAsciiLetter(text[0].unicode()))
        return false;
    while (i < n && (isAsciiLetter(text[i].unicode()) || isDigit(text[i].unicode()) || text[i] == u'+'
                     || text[i] == u'-' || text[i] == u'.'))
        ++i;
    if (!text.sliced(i).startsWith(u"://"))
        return false;
    i += 3;

    const qsizetype hostStart = i;
    while (i < n && text[i] != u':' && text[i] != u'/' && text[i] != u'?' && text[i] != u'#')
        ++i;
    const QStringView host = text.sliced(hostStart, i - hostStart);
    if (!isPlainDnsName(host) && !isPlainIPv4(host))
        return false;
    if (i < n && text[i] == u':') {
        const qsizetype portStart = ++i;
        int port = 0;
        while (i < n && isDigit(text[i].unicode()) && i - portStart < 5)
            port = port * 10 + (text[i++].unicode() - u'0');
        if (i == portStart || port > 65535 || (i < n && text[i] != u'/' && text[i] != u'?' && text[i] != u'#'))
            return false;
    }

    bool inFragment = false;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 >= n || !isHexDigit(text[i + 1].unicode()) || !isHexDigit(text[i + 2].unicode()))
                return false;
            i += 3;
            continue;
        }
        if (c == u'#') {
            if (inFragment)
                return false;
            inFragment = true;
        } else if (!isPlainUrlCharacter(c)) {
            return false;
        }
        ++i;
    }
    return true;
}

// The first user-perceived character of `text` (a grapheme cluster, so never half a surrogate
// pair or a letter without its accent), upper-cased.
QString firstCharacterUpper(QStringView text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = finder.toNextBoundary();
    if (end <= 0)
        end = text.size();
    return text.first(end).toString().toUpper();
}

} // namespace

// Decodes a status document into an update of the document before it (see StatusUpdate.h).
struct StatusUpdateDecoder
{
    static StatusUpdate decode(const QByteArray &bytes, const EngineStatus *previous)
    {
        const QJsonObject object = parseObject(bytes);
        // Only a decoded document whose lists are as its digests describe them lends entries.
        const StatusDigests *before = previous ? StatusDigests::of(*previous) : nullptr;
        StatusUpdate update;
        const Path root;
        EngineStatus &rest = update.m_rest;
        rest.state = requiredString(object, root, "state"_L1);
        rest.signedIn = requiredBool(object, root, "signed_in"_L1);
        rest.allowIncoming = requiredBool(object, root, "allow_incoming"_L1);
        rest.networkDomain = optionalString(object, root, "network_domain"_L1);
        if (const auto value = optionalValue(object, root, "member"_L1, QJsonValue::Object))
            rest.member = decodeMember(value->toObject(), Path{&root, "member"_L1});
        if (const auto value = optionalValue(object, root, "self"_L1, QJsonValue::Object))
            rest.self = decodeDevice(value->toObject(), Path{&root, "self"_L1});

        const Path devicesPath{&root, "devices"_L1};
        update.m_devices = decodeEntries<EngineStatus::Device>(
            required(object, root, "devices"_L1, QJsonValue::Array).toArray(), devicesPath,
            [](const QJsonValueConstRef &value, const Path &at) { return decodeDevice(objectElement(value, at), at); },
            before ? &before->describedDevices : nullptr, before ? &before->devices : nullptr);

        const Path servicesPath{&root, "services"_L1};
        update.m_services = decodeEntries<EngineStatus::Service>(
            required(object, root, "services"_L1, QJsonValue::Array).toArray(), servicesPath,
            [](const QJsonValueConstRef &value, const Path &at) { return decodeService(objectElement(value, at), at); },
            before ? &before->describedServices : nullptr, before ? &before->services : nullptr);

        if (const auto value = optionalValue(object, root, "health"_L1, QJsonValue::Array)) {
            const Path healthPath{&root, "health"_L1};
            rest.health = decodeList<QString>(value->toArray(), healthPath,
                                              [](const QJsonValueConstRef &item, const Path &at) {
                                                  if (item.type() != QJsonValue::String)
                                                      failType(at, QJsonValue::String, item.type());
                                                  return item.toString();
                                              });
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

// --- Member

QString EngineStatus::Member::initials() const
{
    if (name.isEmpty())
        return u"?"_s;
    if (name.contains(u'@') || !name.contains(u' '))
        return firstCharacterUpper(name);
    // Words are separated by spaces only; a name of spaces alone has no words and no initials.
    QStringView first;
    QStringView last;
    int words = 0;
    for (const QStringView word : QStringView(name).tokenize(u' ', Qt::SkipEmptyParts)) {
        if (words++ == 0)
            first = word;
        last = word;
    }
    if (words == 0)
        return {};
    return words == 1 ? firstCharacterUpper(first) : firstCharacterUpper(first) + firstCharacterUpper(last);
}

QJsonObject EngineStatus::Member::toJsonObject() const
{
    QJsonObject object;
    object.insert("name"_L1, name);
    object.insert("email"_L1, email);
    if (picture)
        object.insert("picture"_L1, *picture);
    return object;
}

QByteArray EngineStatus::Member::toJson() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);
}

EngineStatus::Member EngineStatus::Member::fromJson(const QByteArray &bytes)
{
    return decodeMember(parseObject(bytes), Path{});
}

// --- Device

QJsonObject EngineStatus::Device::toJsonObject() const
{
    QJsonObject object;
    object.insert("name"_L1, name);
    object.insert("dns_name"_L1, dnsName);
    object.insert("address"_L1, address);
    object.insert("os"_L1, os);
    object.insert("online"_L1, online);
    if (connection)
        object.insert("connection"_L1, connectionText(*connection));
    if (relay)
        object.insert("relay"_L1, *relay);
    return object;
}

// --- Service

std::optional<QUrl> EngineStatus::Service::openURL() const
{
    if (!url)
        return std::nullopt;
    const QUrl open(u"http://"_s + (dnsName.isEmpty() ? name : dnsName), QUrl::StrictMode);
    // "http://" alone, or a name with user info in it ("bank.example@elsewhere"), would open
    // nothing useful or somewhere other than the Service's host.
    if (!open.isValid() || open.host().isEmpty() || !open.userInfo().isEmpty()
        || open.authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    return open;
}

QJsonObject EngineStatus::Service::toJsonObject() const
{
    QJsonObject object;
    object.insert("name"_L1, name);
    object.insert("dns_name"_L1, dnsName);
    object.insert("address"_L1, address);
    object.insert("kind"_L1, kind);
    if (url)
        object.insert("url"_L1, *url);
    return object;
}

// --- EngineStatus

bool EngineStatus::isRunning() const
{
    return state == u"Running";
}

QList<EngineStatus::Device> EngineStatus::devicesOnlineFirst() const
{
    QList<Device> out;
    out.reserve(devices.size());
    for (const Device &device : devices) {
        if (device.online)
            out.append(device);
    }
    for (const Device &device : devices) {
        if (!device.online)
            out.append(device);
    }
    return out;
}

QList<EngineStatus::Service> EngineStatus::servicesOnlineFirst() const
{
    QSet<QString> offline;
    for (const Device &device : devices) {
        if (!device.online)
            offline.insert(device.address);
    }
    if (offline.isEmpty())
        return services;
    QList<Service> out;
    out.reserve(services.size());
    for (const Service &service : services) {
        if (!offline.contains(service.address))
            out.append(service);
    }
    for (const Service &service : services) {
        if (offline.contains(service.address))
            out.append(service);
    }
    return out;
}

bool EngineStatus::operator==(const EngineStatus &other) const
{
    return state == other.state && signedIn == other.signedIn && allowIncoming == other.allowIncoming
        && networkDomain == other.networkDomain && member == other.member && self == other.self
        && devices == other.devices && services == other.services && health == other.health;
}

QJsonObject EngineStatus::toJsonObject() const
{
    QJsonObject object;
    object.insert("state"_L1, state);
    object.insert("signed_in"_L1, signedIn);
    object.insert("allow_incoming"_L1, allowIncoming);
    if (networkDomain)
        object.insert("network_domain"_L1, *networkDomain);
    if (member)
        object.insert("member"_L1, member->toJsonObject());
    if (self)
        object.insert("self"_L1, self->toJsonObject());
    QJsonArray deviceArray;
    for (const Device &device : devices)
        deviceArray.append(device.toJsonObject());
    object.insert("devices"_L1, deviceArray);
    QJsonArray serviceArray;
    for (const Service &service : services)
        serviceArray.append(service.toJsonObject());
    object.insert("services"_L1, serviceArray);
    if (health)
        object.insert("health"_L1, QJsonArray::fromStringList(*health));
    return object;
}

QByteArray EngineStatus::toJson() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);
}

EngineStatus EngineStatus::fromJson(const QByteArray &bytes, const EngineStatus *previous)
{
    // Decoded against the previous document, and applied to a copy of it: the copy's lists are
    // the previous ones, copied (sharing their entries) only where an entry changed.
    std::optional<EngineStatus> status;
    if (previous)
        status = *previous;
    StatusUpdate::decode(bytes, previous).applyTo(status);
    return std::move(*status);
}

EngineStatus EngineStatus::decode(const QString &text)
{
    // UTF-8 encoding would quietly replace an unpaired surrogate; such text is no document.
    if (!text.isValidUtf16())
        throw DecodingError(u"text that is not valid Unicode"_s);
    return fromJson(text.toUtf8());
}

std::optional<EngineStatus> EngineStatus::tryFromJson(const QByteArray &bytes, QString *error,
                                                      const EngineStatus *previous)
{
    try {
        return fromJson(bytes, previous);
    } catch (const DecodingError &failure) {
        if (error)
            *error = failure.debugDescription();
        return std::nullopt;
    }
}

QString EngineStatus::connectionText(Connection connection)
{
    switch (connection) {
    case Connection::direct:
        return u"direct"_s;
    case Connection::relayed:
        return u"relayed"_s;
    }
    return {};
}

std::optional<EngineStatus::Connection> EngineStatus::connectionFromText(QStringView text)
{
    if (text == u"direct")
        return Connection::direct;
    if (text == u"relayed")
        return Connection::relayed;
    return std::nullopt;
}

bool EngineStatus::isValidURLText(const QString &text)
{
    return isPlainAbsoluteURL(text) || (!text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid());
}
