// The status decoder over QJsonDocument, as it shipped before the decoder read the bytes
// itself (see ReferenceStatusDecoder.h).
#include "ReferenceStatusDecoder.h"

#include "async/Errors.h"
#include "json/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

// Where in the document a value sits. Paths are chained on the stack while decoding and only
// rendered into text when a value is rejected, so a successful decode pays nothing for them.
struct Path
{
    // Not owned: it points at a local or temporary of a caller still on the stack, so a Path must
    // not be kept after the call it was passed to.
    const Path *parent = nullptr;
    QLatin1StringView key;
    // -1 means the step is an object member named by `key`; from 0 up it is an array element and
    // `key` is ignored. With neither set, the Path is the document's root and renders as empty
    // text.
    qsizetype index = -1;

    // Builds the text from the root down by recursion. For the name of the third device the steps
    // give "", "devices", "devices[2]" and "devices[2].name": a dot goes before a key unless it
    // comes first, and never before a bracket.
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

// Every rejection that concerns a certain value ends here, for example as "devices[2].online:
// expected a boolean, found a string".
[[noreturn]] void fail(const Path &path, const QString &problem)
{
    const QString where = path.render();
    throw DecodingError(where.isEmpty() ? problem : where + u": "_s + problem);
}

QString typeName(QJsonValue::Type type)
{
    // There is no default case, so a compiler that checks enum switches can point out a type not
    // handled here.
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
    // Compares the original text, not the cut one: 40 units are shown whole, 41 become the first
    // 40 and an ellipsis.
    if (text.size() > limit)
        out += u'\u2026';
    return u'"' + out + u'"';
}

// The value under `key` when it has the JSON type `type`. A missing key, null or another type
// fails. The reference points into `object`, which must outlive it.
QJsonValueConstRef required(const QJsonObject &object, const Path &at, QLatin1StringView key,
                            QJsonValue::Type type)
{
    // A missing key and a wrong type get different messages. A null under a required key counts as
    // a wrong type: "expected a string, found null".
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
    // Has to come before the type comparison, which would otherwise reject null as a mismatch.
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
    // An empty string in the document is a present value and stays distinct from an absent one.
    if (const auto value = optionalValue(object, at, key, QJsonValue::String))
        return value->toString();
    return std::nullopt;
}

// Array elements have no key for required() to look up, so their type is checked here; `at`
// already names the element, as in "services[0]: expected an object, found null".
QJsonObject objectElement(const QJsonValueConstRef &value, const Path &at)
{
    if (value.type() != QJsonValue::Object)
        failType(at, QJsonValue::Object, value.type());
    return value.toObject();
}

// The first bad key throws, so the order of these reads decides which error a document with
// several faults gets. The differential target compares error texts, so reordering the reads here
// or in the other decoders can make it report a disagreement.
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
    // Absent or null leaves the connection unset, but a text that connectionFromText() does not
    // know rejects the whole document.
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
    // Checked only when present; an empty string counts as present and is checked too.
    if (service.url && !EngineStatus::isValidURLText(*service.url))
        fail(Path{&at, "url"_L1}, u"not a valid URL: "_s + excerpt(*service.url));
    return service;
}

// Calls `decode` with each value and its path, in document order. The first element that throws
// ends the whole decode, so no partial list is returned. T must be named by the caller, since it
// cannot be deduced from the arguments.
template<typename T, typename Decode>
QList<T> decodeList(const QJsonArray &array, const Path &at, Decode decode)
{
    QList<T> out;
    out.reserve(array.size());
    qsizetype index = 0;
    for (const QJsonValueConstRef value : array) {
        // The post-increment gives the first element index 0. This Path lives for one round of the
        // loop, long enough for any error raised inside decode().
        const Path element{&at, {}, index++};
        out.emplaceBack(decode(value, element));
    }
    return out;
}

// The top-level object of a JSON text, or a DecodingError.
QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Syntax is judged first, then the top-level type, then the escapes, so a document with
    // several of these faults reports the earliest in that order.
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

} // namespace

namespace ReferenceStatusDecoder {

// Reads keys by name and ignores unknown ones. "devices" and "services" must be present, though
// they may be empty; "member", "self", "health" and "network_domain" may be missing or null.
// `object` stays alive throughout, as the references from required() and optionalValue() point
// into it.
EngineStatus decode(const QByteArray &bytes)
{
    const QJsonObject object = parseObject(bytes);
    const Path root;
    EngineStatus status;
    status.state = requiredString(object, root, "state"_L1);
    status.signedIn = requiredBool(object, root, "signed_in"_L1);
    status.allowIncoming = requiredBool(object, root, "allow_incoming"_L1);
    status.networkDomain = optionalString(object, root, "network_domain"_L1);
    if (const auto value = optionalValue(object, root, "member"_L1, QJsonValue::Object))
        status.member = ::decodeMember(value->toObject(), Path{&root, "member"_L1});
    if (const auto value = optionalValue(object, root, "self"_L1, QJsonValue::Object))
        status.self = decodeDevice(value->toObject(), Path{&root, "self"_L1});
    const Path devicesPath{&root, "devices"_L1};
    // The temporary array from toArray() lives until the end of this full statement, so the
    // element references given to the lambda stay valid during decodeList().
    status.devices = decodeList<EngineStatus::Device>(
        required(object, root, "devices"_L1, QJsonValue::Array).toArray(), devicesPath,
        [](const QJsonValueConstRef &value, const Path &at) { return decodeDevice(objectElement(value, at), at); });
    const Path servicesPath{&root, "services"_L1};
    status.services = decodeList<EngineStatus::Service>(
        required(object, root, "services"_L1, QJsonValue::Array).toArray(), servicesPath,
        [](const QJsonValueConstRef &value, const Path &at) { return decodeService(objectElement(value, at), at); });
    if (const auto value = optionalValue(object, root, "health"_L1, QJsonValue::Array)) {
        const Path healthPath{&root, "health"_L1};
        // Elements are plain strings, so they are checked here without objectElement(); a number
        // in second place fails as "health[1]: expected a string, found a number".
        status.health = decodeList<QString>(value->toArray(), healthPath, [](const QJsonValueConstRef &item, const Path &at) {
            if (item.type() != QJsonValue::String)
                failType(at, QJsonValue::String, item.type());
            return item.toString();
        });
    }
    return status;
}

EngineStatus::Member decodeMember(const QByteArray &bytes)
{
    // The member is the top-level object here, so the empty Path makes errors start at its own
    // keys: "email: required key is missing", where decode() would say "member.email: ...".
    return ::decodeMember(parseObject(bytes), Path{});
}

} // namespace ReferenceStatusDecoder
