#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A device of the Network as the coordinator describes it.
struct MapDevice
{
    QString deviceID;
    QString name;
    QString dnsName;
    QHostAddress address;
    QString os;
    QByteArray publicKey; // 32 bytes
    QStringList endpoints;
    bool online = false;
    QString lastSeen;
};

// The Network as the coordinator's answer to a registration or a map request gives it
// (docs/engine-protocol.md, "The coordinator"). Decoding is strict: a member missing or of
// another type fails the whole map, so a broken answer never replaces a good one.
struct NetworkMap
{
    QHostAddress address;      // this computer's, inside the prefix
    QHostAddress prefix;       // the Network's, e.g. 100.64.0.0
    int prefixLength = 10;
    QString networkDomain;
    QJsonObject member;        // {name, email}
    MapDevice self;
    QList<MapDevice> peers;
    QJsonArray services;       // as the status document carries them
    int pollSeconds = 2;       // bounded to 2..60

    static std::optional<NetworkMap> fromJson(const QJsonObject &object, QString *problem);
    QJsonObject toJson() const;
};
