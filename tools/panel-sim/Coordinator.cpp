#include "Coordinator.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString networkDomain = QStringLiteral("lark.example.net");
// 100.64.0.0/10: the Network's addresses. .0 and .1 of the first /24 are not handed out.
constexpr quint32 prefixBase = (100u << 24) | (64u << 16);
constexpr quint32 prefixSize = 1u << 22;

QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return QString::fromLatin1(data.toHex());
}

SimResponse invalidRequest(const QString &detail)
{
    return SimResponse::problem(400, "invalid_request", "Invalid request", detail);
}

SimResponse unauthorized(const QString &detail)
{
    SimResponse refusal = SimResponse::problem(401, "unauthorized", "Unauthorized", detail);
    refusal.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer error=\"invalid_token\"")));
    return refusal;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A WireGuard public key: standard base64 of 32 bytes.
bool isPublicKey(const QString &text)
{
    if (text.size() != 44 || !text.endsWith(u'='))
        return false;
    const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes && bytes.decoded.size() == 32;
}

// "address:port" with an IPv4 address, or "[address]:port" with an IPv6 one.
bool isEndpoint(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([0-9.]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    QHostAddress address;
    const int port = match.captured(3).toInt();
    return address.setAddress(host) && (match.captured(1).isEmpty() == (address.protocol() == QAbstractSocket::IPv4Protocol))
        && port >= 1 && port <= 65535;
}

std::optional<QString> registrationProblem(const QJsonObject &body)
{
    if (!isPublicKey(body.value("public_key").toString()))
        return QStringLiteral("\"public_key\" must be a WireGuard public key (base64 of 32 bytes)");
    const QJsonValue endpoints = body.value("endpoints");
    if (!endpoints.isArray() || endpoints.toArray().size() > Coordinator::maxEndpoints)
        return QStringLiteral("\"endpoints\" must be a list of at most %1 \"address:port\" texts").arg(Coordinator::maxEndpoints);
    for (const QJsonValue &endpoint : endpoints.toArray()) {
        if (!isEndpoint(endpoint.toString()))
            return QStringLiteral("\"endpoints\" must be a list of at most %1 \"address:port\" texts").arg(Coordinator::maxEndpoints);
    }
    const QString name = body.value("name").toString();
    if (!body.value("name").isString() || name.isEmpty() || name.size() > 63 || hasControlCharacter(name))
        return QStringLiteral("\"name\" must hold 1 to 63 characters, none of them a control character");
    static const QRegularExpression osFamily(QStringLiteral("^[a-z][a-z0-9]{0,31}$"));
    if (!osFamily.match(body.value("os").toString()).hasMatch())
        return QStringLiteral("\"os\" must be an operating-system family in lower case, such as \"linux\"");
    return std::nullopt;
}

} // namespace

QString Coordinator::nextAddress() const
{
    for (quint32 offset = 2; offset < prefixSize - 1; ++offset) {
        const QString candidate = QHostAddress(prefixBase + offset).toString();
        bool taken = false;
        for (const Device &device : m_devices)
            taken = taken || device.address == candidate;
        if (!taken)
            return candidate;
    }
    return {};
}

Coordinator::Enrollment Coordinator::enroll(const QString &name, const QString &os)
{
    Device device;
    device.deviceID = QStringLiteral("dev-") + randomHex(6);
    device.deviceToken = randomHex(32);
    device.authKey = QStringLiteral("authkey-") + randomHex(24);
    device.name = name;
    device.os = os;
    device.address = nextAddress();
    m_devices.append(device);
    return {device.deviceID, device.deviceToken, device.authKey};
}

Coordinator::Device *Coordinator::byDeviceToken(const QString &token)
{
    for (Device &device : m_devices) {
        if (device.deviceToken == token)
            return &device;
    }
    return nullptr;
}

QString Coordinator::dnsName(const Device &device) const
{
    QString label;
    for (const QChar c : device.name.toLower())
        label += (c.isLetterOrNumber() && c.unicode() < 128) ? c : u'-';
    return label + u'.' + networkDomain;
}

bool Coordinator::online(const Device &device) const
{
    return device.lastSeen.isValid() && device.lastSeen.secsTo(QDateTime::currentDateTimeUtc()) <= onlineWindowSeconds;
}

QJsonObject Coordinator::record(const Device &device) const
{
    QJsonObject object{
        {"device_id", device.deviceID},
        {"name", device.name},
        {"dns_name", dnsName(device)},
        {"address", device.address},
        {"os", device.os},
        {"public_key", device.publicKey},
        {"endpoints", QJsonArray::fromStringList(device.endpoints)},
        {"online", online(device)},
    };
    object.insert("last_seen", device.lastSeen.isValid() ? QJsonValue(device.lastSeen.toString(Qt::ISODateWithMs)) : QJsonValue());
    return object;
}

QJsonObject Coordinator::mapFor(const Device &self) const
{
    QJsonArray peers;
    for (const Device &device : m_devices) {
        if (device.deviceID != self.deviceID && !device.publicKey.isEmpty())
            peers.append(record(device));
    }
    return {
        {"address", self.address},
        {"prefix", "100.64.0.0/10"},
        {"network_domain", networkDomain},
        {"member", QJsonObject{{"name", "Ada Lovelace"}, {"email", "ada@example.net"}}},
        {"self", record(self)},
        {"peers", peers},
        {"services", QJsonArray()},
        {"poll_seconds", pollSeconds},
    };
}

SimResponse Coordinator::registerDevice(const QString &bearer, const QJsonObject &body)
{
    if (const auto problem = registrationProblem(body))
        return invalidRequest(*problem);
    Device *device = byDeviceToken(bearer);
    if (!device) {
        for (Device &candidate : m_devices) {
            if (!candidate.authKey.isEmpty() && candidate.authKey == bearer)
                device = &candidate;
        }
    }
    if (!device)
        return unauthorized("The auth key or device token is not known (an auth key serves one registration).");
    const QString publicKey = body.value("public_key").toString();
    for (const Device &other : m_devices) {
        if (other.deviceID != device->deviceID && other.publicKey == publicKey)
            return SimResponse::problem(409, "key_in_use", "Key in use", "Another device of this Network has this key.");
    }
    device->authKey.clear(); // spent
    device->publicKey = publicKey;
    device->endpoints = body.value("endpoints").toVariant().toStringList();
    device->name = body.value("name").toString();
    device->os = body.value("os").toString();
    device->lastSeen = QDateTime::currentDateTimeUtc();
    return SimResponse::json(200, mapFor(*device));
}

SimResponse Coordinator::map(const QString &deviceToken)
{
    Device *device = byDeviceToken(deviceToken);
    if (!device)
        return unauthorized("The device token is not known.");
    if (device->publicKey.isEmpty())
        return SimResponse::problem(409, "not_registered", "Not registered", "Register this device's key first.");
    device->lastSeen = QDateTime::currentDateTimeUtc();
    return SimResponse::json(200, mapFor(*device));
}

SimResponse Coordinator::remove(const QString &deviceToken)
{
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].deviceToken == deviceToken) {
            m_devices.removeAt(i);
            return SimResponse::empty(204);
        }
    }
    return unauthorized("The device token is not known.");
}

QJsonArray Coordinator::enrolled() const
{
    QJsonArray result;
    for (const Device &device : m_devices) {
        QJsonObject entry{{"device_id", device.deviceID}, {"name", device.name}, {"os", device.os},
                          {"address", device.address}, {"registered", !device.publicKey.isEmpty()},
                          {"online", online(device)}};
        result.append(entry);
    }
    return result;
}

void Coordinator::reset()
{
    m_devices.clear();
}
