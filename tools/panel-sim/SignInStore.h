#pragma once

#include "Coordinator.h"
#include "SimResponse.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The Panel's device sign-ins (RFC 8628 device flow) and the devices they enrolled. Device
// codes, auth keys and device tokens are random per sign-in and never leave this class except
// in the answers that carry them to the device; nothing here logs.
//
// Pacing: a pending sign-in polled sooner than its interval after the previous answer of its
// own (the start's answer for the first poll) is answered "slow_down", and its interval grows
// by 5 seconds for every later poll, as RFC 8628 asks. The time is taken from when the previous
// answer left, so a client that waits the interval after each answer is never slowed down.
class SignInStore
{
public:
    enum class State { pending, approved, denied, expired, completed };

    // `baseURL`: this Panel's API origin; `pageURL`: the origin of its verification pages.
    // Approved sign-ins enroll their device at `coordinator`.
    SignInStore(QString baseURL, QString pageURL, Coordinator &coordinator);

    // POST /api/v1/device-sign-ins with a DeviceInfo body (a JSON object already).
    SimResponse start(const QJsonObject &device);
    // POST /api/v1/device-sign-ins/token with {"device_code": …}.
    SimResponse poll(const QJsonObject &body);
    // DELETE /api/v1/engine/device with the bearer token of "Authorization".
    SimResponse removeDevice(const QString &deviceToken);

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
    // Whether polls sooner than the interval are slowed down (on unless a test skips time).
    void setPacing(bool enforced) { m_pacing = enforced; }
    void setOlderPanel(bool older) { m_olderPanel = older; }
    void setInterval(int seconds) { m_interval = seconds; }
    // Seconds until a new sign-in expires; 0 or less: no "expires_at" at all.
    void setExpiresIn(int seconds) { m_expiresIn = seconds; }

    // The admin view: no secrets, only codes, states and counts.
    QJsonArray list();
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
        int interval = 5; // seconds the device must wait between polls; grows with slow_down
        int slowDowns = 0;
        QElapsedTimer answered; // since the last answer to this sign-in left
        std::optional<bool> proofVerified;
        QJsonValue panelURL = QJsonValue::Undefined;
        QString deviceID;
        QString authKey;     // the issued credentials' secrets, for the admin view only
        QString deviceToken;
    };

    SignIn *byUserCode(const QString &userCode);
    SignIn *byDeviceCode(const QString &deviceCode);
    // Whether a poll now comes sooner than `signIn` allows.
    bool tooSoon(const SignIn &signIn) const;
    SimResponse answerPoll(SignIn &signIn);
    // The answer's hook that restarts the sign-in's pacing once the answer has left.
    std::function<void()> restartPacing(const QString &deviceCode);
    void expireByClock(SignIn &signIn) const;
    QString newUserCode() const;

    QString m_baseURL;
    QString m_pageURL;
    QList<SignIn> m_signIns;
    Coordinator &m_coordinator;
    int m_slowDowns = 0;
    bool m_olderPanel = false;
    bool m_pacing = true;
    int m_interval = 5;
    int m_expiresIn = 600;
};
