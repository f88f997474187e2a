#pragma once

#include "NetworkMap.h"
#include "TunnelBackend.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <optional>

// The status document (docs/engine-protocol.md, "Provider messages") from reality: the Network
// map the coordinator gave and WireGuard's own peer statistics. A Device is online when the Panel
// saw it recently (its map says so); its connection is "direct" when its last WireGuard handshake
// is under 3 minutes old. No relay exists, so no Device is ever "relayed". `self` is this
// computer's own record.
namespace StatusBuilder {

constexpr qint64 directHandshakeSeconds = 180;

struct Input
{
    bool running = false;          // the tunnel is connected (else it is starting)
    bool signedIn = false;
    bool allowIncoming = false;
    std::optional<NetworkMap> map;
    QHash<QByteArray, PeerStats> stats;
    QStringList health;            // sentences about what is wrong, empty when all is well
    QDateTime now = QDateTime::currentDateTimeUtc();
};

QJsonObject build(const Input &input);

} // namespace StatusBuilder
