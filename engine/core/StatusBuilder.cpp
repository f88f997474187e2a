/*
 * Assembles the status document from the Input alone, with no state of its own and no calls to the
 * system. Without a map it still gives the state, the flags and empty device and service lists;
 * with one it adds the Network, this computer and a record for each peer, joined to WireGuard's
 * statistics by public key.
 */
#include "StatusBuilder.h"

#include <QJsonArray>

namespace {

// `online` is a parameter because this computer's own record is reported as online whatever the
// map says. Keys and endpoints are left out of the document.
QJsonObject deviceRecord(const MapDevice &device, bool online)
{
    return {
        {QStringLiteral("name"), device.name},
        {QStringLiteral("dns_name"), device.dnsName},
        {QStringLiteral("address"), device.address.toString()},
        {QStringLiteral("os"), device.os},
        {QStringLiteral("online"), online},
    };
}

} // namespace

QJsonObject StatusBuilder::build(const Input &input)
{
    QJsonObject document{
        {QStringLiteral("state"), input.running ? QStringLiteral("Running") : QStringLiteral("Starting")},
        {QStringLiteral("signed_in"), input.signedIn},
        {QStringLiteral("allow_incoming"), input.allowIncoming},
    };
    QJsonArray devices;
    QJsonArray services;
    if (input.map) {
        const NetworkMap &map = *input.map;
        document.insert(QStringLiteral("network_domain"), map.networkDomain);
        // The member is passed on whole, but only when both its name and email are strings;
        // otherwise the entry is absent.
        if (map.member.value(QStringLiteral("name")).isString() && map.member.value(QStringLiteral("email")).isString())
            document.insert(QStringLiteral("member"), map.member);
        document.insert(QStringLiteral("self"), deviceRecord(map.self, true));
        const qint64 now = input.now.toSecsSinceEpoch();
        for (const MapDevice &peer : map.peers) {
            QJsonObject record = deviceRecord(peer, peer.online);
            const PeerStats stats = input.stats.value(peer.publicKey);
            // A stamp of 0 counts as no handshake. With the limit of 180, a handshake 179 seconds
            // ago is "direct" and one 180 seconds ago is not; the record then has no "connection"
            // entry.
            if (stats.lastHandshakeSeconds > 0 && now - stats.lastHandshakeSeconds < directHandshakeSeconds)
                record.insert(QStringLiteral("connection"), QStringLiteral("direct"));
            devices.append(record);
        }
        services = map.services;
    }
    // Inserted even when empty, so a reader finds both arrays before the first map has arrived.
    document.insert(QStringLiteral("devices"), devices);
    document.insert(QStringLiteral("services"), services);
    if (!input.health.isEmpty())
        document.insert(QStringLiteral("health"), QJsonArray::fromStringList(input.health));
    return document;
}
