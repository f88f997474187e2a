#include "SignInStore.h"

#include "RequestChecks.h"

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

} // namespace

SignInStore::SignInStore(QString baseURL, QString pageURL, Coordinator &coordinator)
    : m_baseURL(std::move(baseURL))
    , m_pageURL(std::move(pageURL))
    , m_coordinator(coordinator)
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

SimResponse SignInStore::start(const QJsonObject &device)
{
    if (const auto refusal = RequestChecks::deviceInfoProblem(device, m_olderPanel))
        return invalidRequest(*refusal);

    SignIn signIn;
    signIn.deviceCode = randomHex(32);
    signIn.userCode = newUserCode();
    signIn.device = device;
    signIn.interval = m_interval;
    if (m_expiresIn > 0)
        signIn.expiresAt = QDateTime::currentDateTimeUtc().addSecs(m_expiresIn);
    m_signIns.append(signIn);

    QJsonObject reply{
        {"device_code", signIn.deviceCode},
        {"user_code", signIn.userCode},
        {"verification_url", m_pageURL + "/device"},
        {"verification_uri_complete", m_pageURL + "/device?user_code=" + signIn.userCode},
        {"interval", m_interval},
    };
    if (signIn.expiresAt)
        reply.insert("expires_at", signIn.expiresAt->toString(Qt::ISODateWithMs));
    SimResponse response = SimResponse::json(201, reply);
    response.sent = restartPacing(signIn.deviceCode);
    return response;
}

SignInStore::SignIn *SignInStore::byDeviceCode(const QString &deviceCode)
{
    for (SignIn &signIn : m_signIns) {
        if (signIn.deviceCode == deviceCode)
            return &signIn;
    }
    return nullptr;
}

bool SignInStore::tooSoon(const SignIn &signIn) const
{
    if (!m_pacing)
        return false;
    // A poll before the previous answer even left is sooner than any interval.
    return !signIn.answered.isValid() || signIn.answered.elapsed() < qint64(std::max(0, signIn.interval)) * 1000;
}

std::function<void()> SignInStore::restartPacing(const QString &deviceCode)
{
    return [this, deviceCode] {
        if (SignIn *signIn = byDeviceCode(deviceCode))
            signIn->answered.start();
    };
}

void SignInStore::expireByClock(SignIn &signIn) const
{
    if ((signIn.state == State::pending || signIn.state == State::approved) && signIn.expiresAt
        && QDateTime::currentDateTimeUtc() >= *signIn.expiresAt)
        signIn.state = State::expired;
}

SimResponse SignInStore::poll(const QJsonObject &body)
{
    if (const auto refusal = RequestChecks::tokenRequestProblem(body))
        return invalidRequest(*refusal);
    SignIn *signIn = byDeviceCode(body.value("device_code").toString());
    if (!signIn)
        return SimResponse::problem(400, "invalid_grant", "Unknown code", "This device code is not known.");
    ++signIn->polls;
    expireByClock(*signIn);
    SimResponse response = answerPoll(*signIn);
    response.sent = restartPacing(signIn->deviceCode);
    return response;
}

SimResponse SignInStore::answerPoll(SignIn &signIn)
{
    switch (signIn.state) {
    case State::pending: {
        const bool forced = m_slowDowns > 0;
        if (forced || tooSoon(signIn)) {
            if (forced)
                --m_slowDowns;
            // RFC 8628: the interval grows by 5 seconds for this and every later poll.
            signIn.interval = std::max(0, signIn.interval) + 5;
            ++signIn.slowDowns;
            return SimResponse::problem(400, "slow_down", "Slow down",
                                        QStringLiteral("Ask at most every %1 seconds.").arg(signIn.interval));
        }
        return SimResponse::problem(400, "authorization_pending", "Waiting for approval",
                                    "The sign-in has not been approved yet.");
    }
    case State::denied:
        return SimResponse::problem(400, "access_denied", "Denied", "The sign-in was denied.");
    case State::expired:
        return SimResponse::problem(400, "expired_token", "Expired", "The code has expired.");
    case State::completed:
        return SimResponse::problem(400, "invalid_grant", "Already used", "The credentials were already issued.");
    case State::approved:
        break;
    }

    // This Panel is its own coordinator.
    const Coordinator::Enrollment enrollment =
        m_coordinator.enroll(signIn.device.value("name").toString(), signIn.device.value("os").toString());
    QJsonObject credentials{
        {"device_id", enrollment.deviceID},
        {"coordinator_url", m_baseURL},
        {"auth_key", enrollment.authKey},
        {"device_token", enrollment.deviceToken},
    };
    if (signIn.panelURL.isUndefined())
        credentials.insert("panel_url", m_baseURL);
    else if (signIn.panelURL.isString())
        credentials.insert("panel_url", signIn.panelURL);
    signIn.deviceID = enrollment.deviceID;
    signIn.authKey = enrollment.authKey;
    signIn.deviceToken = enrollment.deviceToken;
    signIn.state = State::completed;
    return SimResponse::json(200, credentials);
}

SimResponse SignInStore::removeDevice(const QString &deviceToken)
{
    return m_coordinator.remove(deviceToken);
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
            // For tests that look for it where it must not be (the admin API is the sim's own).
            {"device_code", signIn.deviceCode},
            {"state", stateName(signIn.state)},
            {"polls", signIn.polls},
            {"interval", signIn.interval},
            {"slow_downs", signIn.slowDowns},
            {"name", signIn.device.value("name")},
            {"os", signIn.device.value("os")},
            {"app_version", signIn.device.value("app_version")},
            {"has_loopback", signIn.device.contains("loopback")},
            {"loopback_port", signIn.device.contains("loopback") ? signIn.device.value("loopback").toObject().value("port")
                                                                  : QJsonValue()},
            {"proof", !signIn.proofVerified ? "none" : *signIn.proofVerified ? "verified" : "failed"},
        };
        for (const char *optional : {"client", "os_version"}) {
            if (signIn.device.contains(optional))
                entry.insert(optional, signIn.device.value(optional));
        }
        if (!signIn.deviceID.isEmpty()) {
            entry.insert("device_id", signIn.deviceID);
            // Like the device code: for secret audits that look for them where they must not be.
            entry.insert("auth_key", signIn.authKey);
            entry.insert("device_token", signIn.deviceToken);
        }
        result.append(entry);
    }
    return result;
}

void SignInStore::reset()
{
    m_signIns.clear();
    m_coordinator.reset();
    m_slowDowns = 0;
    m_olderPanel = false;
    m_pacing = true;
    m_interval = 5;
    m_expiresIn = 600;
}
