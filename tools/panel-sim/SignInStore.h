#pragma once

#include "SimResponse.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The Panel's device sign-ins (RFC 8628 device flow) and the devices they enrolled. Device
// codes, auth keys and device tokens are random per sign-in and never leave this class except
// in the answers that carry them to the device; nothing here logs.
class SignInStore
{
public:
    enum class State { pending, approved, denied, expired, completed };

    explicit SignInStore(QString baseURL);

    // POST /api/v1/device-sign-ins with a DeviceInfo body.
    SimResponse start(const QByteArray &body);
    // POST /api/v1/device-sign-ins/token with {"device_code": …}.
    SimResponse poll(const QByteArray &body);
    // DELETE /api/v1/engine/device with "Authorization: Bearer …".
    SimResponse removeDevice(const QByteArray &authorization);

    // The user's decisions, by user code (from the page or the admin API). `panelURL` chooses
    // the "panel_url" of the credentials: unset keeps this Panel's URL, a null JSON value
    // leaves the member out, a string replaces it. False when there is no pending sign-in.
    bool approve(const QString &userCode, const QJsonValue &panelURL = QJsonValue::Undefined);
    bool deny(const QString &userCode);
    bool expire(const QString &userCode);
    // The page's loopback check: whether sha256(nonce) is the offer's digest. Nothing when the
    // code is unknown or the sign-in carries no offer.
    std::optional<bool> verifyProof(const QString &userCode, const QString &nonce);

    // What the verification page needs to know about a sign-in, or nothing for an unknown code.
    std::optional<QJsonObject> pageInfo(const QString &userCode);

    void slowDown(int polls) { m_slowDowns = polls; }
    void setOlderPanel(bool older) { m_olderPanel = older; }
    void setInterval(int seconds) { m_interval = seconds; }
    // Seconds until a new sign-in expires; 0 or less: no "expires_at" at all.
    void setExpiresIn(int seconds) { m_expiresIn = seconds; }

    // The admin view: no secrets, only codes, states and counts.
    QJsonArray list();
    QJsonArray enrolled() const;
    void reset();

    static QString stateName(State state);

private:
    struct SignIn
    {
        QString deviceCode;
        QString userCode;
        QJsonObject device;
        State state = State::pending;
        std::optional<QDateTime> expiresAt;
        int polls = 0;
        std::optional<bool> proofVerified;
        QJsonValue panelURL = QJsonValue::Undefined;
        QString deviceID;
    };
    struct Device
    {
        QString deviceID;
        QString name;
        QString os;
        QString address;
    };

    SignIn *byUserCode(const QString &userCode);
    void expireByClock(SignIn &signIn) const;
    QString newUserCode() const;

    QString m_baseURL;
    QList<SignIn> m_signIns;
    QHash<QString, Device> m_devicesByToken;
    int m_slowDowns = 0;
    bool m_olderPanel = false;
    int m_interval = 5;
    int m_expiresIn = 600;
    int m_nextAddress = 10;
};
