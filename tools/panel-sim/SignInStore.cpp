#include "SignInStore.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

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

// The members an older Panel knows of a DeviceInfo.
const QStringList olderMembers{"name", "os", "app_version", "client"};

std::optional<QString> checkDevice(const QJsonObject &device, bool olderPanel)
{
    // An older Panel refuses what it does not know; a current one ignores unknown members.
    if (olderPanel) {
        for (const QString &key : device.keys()) {
            if (!olderMembers.contains(key))
                return QStringLiteral("unknown field \"%1\"").arg(key);
        }
    }
    for (const char *key : {"name", "os", "app_version"}) {
        if (!device.value(key).isString())
            return QStringLiteral("\"%1\" must be a string").arg(key);
    }
    for (const char *key : {"client", "os_version"}) {
        const QJsonValue value = device.value(key);
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return QStringLiteral("\"%1\" must be a string").arg(key);
    }
    if (device.value("name").toString().isEmpty())
        return QStringLiteral("\"name\" must not be empty");
    const QJsonValue loopback = device.value("loopback");
    if (!loopback.isUndefined() && !loopback.isNull()) {
        const QJsonObject offer = loopback.toObject();
        const QString digest = offer.value("nonce_sha256").toString();
        static const QRegularExpression hex64("^[0-9a-f]{64}$");
        const double port = offer.value("port").toDouble(-1);
        if (!loopback.isObject() || !offer.value("port").isDouble() || port < 1 || port > 65535
            || port != double(int(port)) || !hex64.match(digest).hasMatch())
            return QStringLiteral("\"loopback\" must hold a port and a lower-case hex SHA-256");
    }
    return std::nullopt;
}

} // namespace

SignInStore::SignInStore(QString baseURL)
    : m_baseURL(std::move(baseURL))
{
}

QString SignInStore::stateName(State state)
{
    switch (state) {
    case State::pending:
        return "pending";
    case State::approved:
        return "approved";
    case State::denied:
        return "denied";
    case State::expired:
        return "expired";
    case State::completed:
        return "completed";
    }
    return {};
}

QString SignInStore::newUserCode() const
{
    // RFC 8628's suggestion: consonants only, so that no word is spelled by accident.
    static const char alphabet[] = "BCDFGHJKLMNPQRSTVWXZ";
    for (;;) {
        QString code;
        for (int i = 0; i < 8; ++i) {
            if (i == 4)
                code += u'-';
            code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(20)]);
        }
        bool taken = false;
        for (const SignIn &signIn : m_signIns)
            taken = taken || signIn.userCode == code;
        if (!taken)
            return code;
    }
}

SimResponse SignInStore::start(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return invalidRequest("the body must be a JSON object");
    const QJsonObject device = document.object();
    if (const auto refusal = checkDevice(device, m_olderPanel))
        return invalidRequest(*refusal);

    SignIn signIn;
    signIn.deviceCode = randomHex(32);
    signIn.userCode = newUserCode();
    signIn.device = device;
    if (m_expiresIn > 0)
        signIn.expiresAt = QDateTime::currentDateTimeUtc().addSecs(m_expiresIn);
    m_signIns.append(signIn);

    QJsonObject reply{
        {"device_code", signIn.deviceCode},
        {"user_code", signIn.userCode},
        {"verification_url", m_baseURL + "/device"},
        {"verification_uri_complete", m_baseURL + "/device?user_code=" + signIn.userCode},
        {"interval", m_interval},
    };
    if (signIn.expiresAt)
        reply.insert("expires_at", signIn.expiresAt->toString(Qt::ISODateWithMs));
    return SimResponse::json(201, reply);
}

void SignInStore::expireByClock(SignIn &signIn) const
{
    if ((signIn.state == State::pending || signIn.state == State::approved) && signIn.expiresAt
        && QDateTime::currentDateTimeUtc() >= *signIn.expiresAt)
        signIn.state = State::expired;
}

SimResponse SignInStore::poll(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue code = document.object().value("device_code");
    if (!document.isObject() || !code.isString())
        return invalidRequest("the body must hold \"device_code\"");
    SignIn *signIn = nullptr;
    for (SignIn &candidate : m_signIns) {
        if (candidate.deviceCode == code.toString())
            signIn = &candidate;
    }
    if (!signIn)
        return SimResponse::problem(400, "invalid_grant", "Unknown code", "This device code is not known.");
    ++signIn->polls;
    expireByClock(*signIn);

    switch (signIn->state) {
    case State::pending:
        if (m_slowDowns > 0) {
            --m_slowDowns;
            return SimResponse::problem(400, "slow_down", "Slow down", "Ask less often.");
        }
        return SimResponse::problem(400, "authorization_pending", "Waiting for approval",
                                    "The sign-in has not been approved yet.");
    case State::denied:
        return SimResponse::problem(400, "access_denied", "Denied", "The sign-in was denied.");
    case State::expired:
        return SimResponse::problem(400, "expired_token", "Expired", "The code has expired.");
    case State::completed:
        return SimResponse::problem(400, "invalid_grant", "Already used", "The credentials were already issued.");
    case State::approved:
        break;
    }

    Device enrolledDevice{QStringLiteral("dev-") + randomHex(6), signIn->device.value("name").toString(),
                          signIn->device.value("os").toString(),
                          QStringLiteral("100.64.0.%1").arg(m_nextAddress++ % 250 + 2)};
    const QString deviceToken = randomHex(32);
    QJsonObject credentials{
        {"device_id", enrolledDevice.deviceID},
        {"coordinator_url", m_baseURL + "/coordinator"},
        {"auth_key", QStringLiteral("authkey-") + randomHex(24)},
        {"device_token", deviceToken},
    };
    if (signIn->panelURL.isUndefined())
        credentials.insert("panel_url", m_baseURL);
    else if (signIn->panelURL.isString())
        credentials.insert("panel_url", signIn->panelURL);
    m_devicesByToken.insert(deviceToken, enrolledDevice);
    signIn->deviceID = enrolledDevice.deviceID;
    signIn->state = State::completed;
    return SimResponse::json(200, credentials);
}

SimResponse SignInStore::removeDevice(const QByteArray &authorization)
{
    const QByteArray prefix = "Bearer ";
    const QString token = authorization.startsWith(prefix) ? QString::fromUtf8(authorization.mid(prefix.size())) : QString();
    if (token.isEmpty() || !m_devicesByToken.remove(token))
        return SimResponse::problem(401, "unauthorized", "Unauthorized", "The device token is not known.");
    return SimResponse::empty(204);
}

SignInStore::SignIn *SignInStore::byUserCode(const QString &userCode)
{
    const QString wanted = userCode.trimmed().toUpper();
    for (SignIn &signIn : m_signIns) {
        if (signIn.userCode == wanted) {
            expireByClock(signIn);
            return &signIn;
        }
    }
    return nullptr;
}

bool SignInStore::approve(const QString &userCode, const QJsonValue &panelURL)
{
    SignIn *signIn = byUserCode(userCode);
    if (!signIn || signIn->state != State::pending)
        return false;
    signIn->state = State::approved;
    signIn->panelURL = panelURL;
    return true;
}

bool SignInStore::deny(const QString &userCode)
{
    SignIn *signIn = byUserCode(userCode);
    if (!signIn || signIn->state != State::pending)
        return false;
    signIn->state = State::denied;
    return true;
}

bool SignInStore::expire(const QString &userCode)
{
    SignIn *signIn = byUserCode(userCode);
    if (!signIn || (signIn->state != State::pending && signIn->state != State::approved))
        return false;
    signIn->state = State::expired;
    return true;
}

std::optional<bool> SignInStore::verifyProof(const QString &userCode, const QString &nonce)
{
    SignIn *signIn = byUserCode(userCode);
    if (!signIn || !signIn->device.value("loopback").isObject())
        return std::nullopt;
    const QString expected = signIn->device.value("loopback").toObject().value("nonce_sha256").toString();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(nonce.toUtf8(), QCryptographicHash::Sha256).toHex());
    signIn->proofVerified = digest == expected;
    return signIn->proofVerified;
}

std::optional<QJsonObject> SignInStore::pageInfo(const QString &userCode)
{
    SignIn *signIn = byUserCode(userCode);
    if (!signIn)
        return std::nullopt;
    QJsonObject info{
        {"user_code", signIn->userCode},
        {"state", stateName(signIn->state)},
        {"device_name", signIn->device.value("name").toString()},
    };
    const QJsonObject offer = signIn->device.value("loopback").toObject();
    info.insert("loopback_port", offer.isEmpty() ? QJsonValue() : offer.value("port"));
    return info;
}

QJsonArray SignInStore::list()
{
    QJsonArray result;
    for (SignIn &signIn : m_signIns) {
        expireByClock(signIn);
        QJsonObject entry{
            {"user_code", signIn.userCode},
            {"state", stateName(signIn.state)},
            {"polls", signIn.polls},
            {"name", signIn.device.value("name")},
            {"os", signIn.device.value("os")},
            {"app_version", signIn.device.value("app_version")},
            {"has_loopback", signIn.device.contains("loopback")},
            {"proof", !signIn.proofVerified ? "none" : *signIn.proofVerified ? "verified" : "failed"},
        };
        for (const char *optional : {"client", "os_version"}) {
            if (signIn.device.contains(optional))
                entry.insert(optional, signIn.device.value(optional));
        }
        if (!signIn.deviceID.isEmpty())
            entry.insert("device_id", signIn.deviceID);
        result.append(entry);
    }
    return result;
}

QJsonArray SignInStore::enrolled() const
{
    QJsonArray result;
    for (const Device &device : m_devicesByToken)
        result.append(QJsonObject{
            {"device_id", device.deviceID}, {"name", device.name}, {"os", device.os}, {"address", device.address}});
    return result;
}

void SignInStore::reset()
{
    m_signIns.clear();
    m_devicesByToken.clear();
    m_slowDowns = 0;
    m_olderPanel = false;
    m_interval = 5;
    m_expiresIn = 600;
}
