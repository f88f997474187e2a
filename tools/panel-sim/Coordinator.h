#pragma once

#include "SimResponse.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The coordinator side of this Panel: the devices its sign-ins enrolled, one Network of them.
// A device registers its WireGuard public key, endpoints and name with the sign-in's auth key
// (once; the key is then spent) or later with its device token, and polls the Network's map with
// the device token. Addresses come from 100.64.0.0/10, unique in the Network; a device's
// "last seen" is the time of its latest registration or poll, and it counts as online while that
// is at most onlineWindowSeconds old. Tokens and keys never leave this class except in the answer
// that carries them to their device; nothing here logs.
class Coordinator
{
public:
    static constexpr int pollSeconds = 2;          // how often a device should ask for the map
    static constexpr int onlineWindowSeconds = 8;  // a device not seen for longer is offline
    static constexpr int maxEndpoints = 16;

    struct Enrollment
    {
        QString deviceID;
        QString deviceToken;
        QString authKey;
    };

    // A new device of the Network (at a sign-in's approval), with its address.
    Enrollment enroll(const QString &name, const QString &os);

    // POST /api/v1/engine/register with the bearer token and the registration body.
    SimResponse registerDevice(const QString &bearer, const QJsonObject &body);
    // GET /api/v1/engine/map with the device token.
    SimResponse map(const QString &deviceToken);
    // DELETE /api/v1/engine/device with the device token.
    SimResponse remove(const QString &deviceToken);

    // The admin view (no secrets): every enrolled device, registered or not.
    QJsonArray enrolled() const;
    void reset();

private:
    struct Device
    {
        QString deviceID;
        QString deviceToken;
        QString authKey; // empty once spent
        QString name;
        QString os;
        QString address;
        QString publicKey; // empty until registered
        QStringList endpoints;
        QDateTime lastSeen;
    };

    Device *byDeviceToken(const QString &token);
    QString nextAddress() const;
    QString dnsName(const Device &device) const;
    bool online(const Device &device) const;
    QJsonObject record(const Device &device) const;
    QJsonObject mapFor(const Device &device) const;

    QList<Device> m_devices;
};
