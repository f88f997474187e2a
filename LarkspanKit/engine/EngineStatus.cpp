#include "engine/EngineStatus.h"

#include "async/Errors.h"
#include "engine/StatusUpdate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextBoundaryFinder>
#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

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

// Calls `visit` with each part of `text` between dots (empty ones included) until it returns
// false. A plain loop: a tokenizer's search per part cost more than the check itself.
template<typename Visit>
bool everyDottedPart(QStringView text, Visit visit)
{
    qsizetype start = 0;
    for (;;) {
        qsizetype dot = start;
        while (dot < text.size() && text[dot] != u'.')
            ++dot;
        if (!visit(text.sliced(start, dot - start)))
            return false;
        if (dot == text.size())
            return true;
        start = dot + 1;
    }
}

// A dotted-quad IPv4 address without leading zeros.
bool isPlainIPv4(QStringView host)
{
    int parts = 0;
    const bool plain = everyDottedPart(host, [&parts](QStringView part) {
        if (++parts > 4 || part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (!isDigit(c.unicode()))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value <= 255;
    });
    return plain && parts == 4;
}

// Lower-case labels of letters, digits and inner hyphens, 1 to 63 characters each, not ACE
// ("xn--"), the last one not all digits.
bool isPlainDnsName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    bool lastAllDigits = false;
    const bool plain = everyDottedPart(host, [&lastAllDigits](QStringView label) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
            || (label.size() >= 4 && label[0] == u'x' && label[1] == u'n' && label[2] == u'-' && label[3] == u'-'))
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
        return true;
    });
    return plain && !lastAllDigits;
}

// Unreserved characters, sub-delimiters and ":@/?", by table: the check runs over every
// character of thousands of URLs.
constexpr auto plainUrlCharacters = [] {
    std::array<bool, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    for (const char c : std::string_view("-._~!$&'()*+,;=:@/?"))
        table[size_t(c)] = true;
    return table;
}();

bool isPlainUrlCharacter(char16_t c)
{
    return c < 128 && plainUrlCharacters[c];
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
    if (n - i < 3 || text[i] != u':' || text[i + 1] != u'/' || text[i + 2] != u'/')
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
