/*
 * Translates between the coordinator's JSON and NetworkMap, in both directions. fromJson() checks
 * the types of the top-level members first, then the address and prefix, then runs this computer's
 * record and every peer through device(); the first fault ends it with a sentence in `problem` and
 * no map. toJson() writes the same member names back, which lets a map kept in a profile's state
 * be read again through the same checks at a later start.
 */
#include "NetworkMap.h"

#include "WireGuardKey.h"

#include <algorithm>

namespace {

const QHostAddress networkRange(QStringLiteral("100.64.0.0"));
constexpr int networkRangeLength = 10;

// A missing member is undefined, not a string, so it fails like one of the wrong type. An empty
// string passes, and `out` is left alone on failure.
bool text(const QJsonObject &object, const char *key, QString *out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

// Decodes one device record. `where` starts the sentence written to `problem`, as in "peer 3 has
// no Network address"; `problem` is written without a null check, so callers must pass one.
std::optional<MapDevice> device(const QJsonObject &object, QString *problem, const QString &where)
{
    MapDevice device;
    QString address;
    QString key;
    if (!text(object, "device_id", &device.deviceID) || !text(object, "name", &device.name)
        || !text(object, "dns_name", &device.dnsName) || !text(object, "os", &device.os) || !text(object, "address", &address)
        || !text(object, "public_key", &key) || !object.value(QStringLiteral("endpoints")).isArray()
        || !object.value(QStringLiteral("online")).isBool()) {
        *problem = where + QStringLiteral(" lacks a member or holds one of another type");
        return std::nullopt;
    }
    if (!device.address.setAddress(address) || !device.address.isInSubnet(networkRange, networkRangeLength)) {
        *problem = where + QStringLiteral(" has no Network address");
        return std::nullopt;
    }
    const auto publicKey = WireGuardKey::fromBase64(key);
    // An empty key is accepted and means that the device has none yet; text that is present but
    // does not decode is an error.
    if (!publicKey && !key.isEmpty()) {
        *problem = where + QStringLiteral(" has no WireGuard key");
        return std::nullopt;
    }
    device.publicKey = publicKey.value_or(QByteArray());
    for (const QJsonValue &endpoint : object.value(QStringLiteral("endpoints")).toArray()) {
        if (!endpoint.isString()) {
            *problem = where + QStringLiteral(" has an endpoint that is no text");
            return std::nullopt;
        }
        device.endpoints << endpoint.toString();
    }
    device.online = object.value(QStringLiteral("online")).toBool();
    // Optional, unlike the members checked above: when it is absent the field is simply empty.
    device.lastSeen = object.value(QStringLiteral("last_seen")).toString();
    return device;
}

// Keep these names and types in step with device(), which must be able to read this record back.
QJsonObject deviceJson(const MapDevice &device)
{
    return {
        {QStringLiteral("device_id"), device.deviceID},
        {QStringLiteral("name"), device.name},
        {QStringLiteral("dns_name"), device.dnsName},
        {QStringLiteral("address"), device.address.toString()},
        {QStringLiteral("os"), device.os},
        {QStringLiteral("public_key"), device.publicKey.isEmpty() ? QString() : WireGuardKey::toBase64(device.publicKey)},
        {QStringLiteral("endpoints"), QJsonArray::fromStringList(device.endpoints)},
        {QStringLiteral("online"), device.online},
        {QStringLiteral("last_seen"), device.lastSeen},
    };
}

} // namespace

std::optional<NetworkMap> NetworkMap::fromJson(const QJsonObject &object, QString *problem)
{
    NetworkMap map;
    QString address;
    QString prefix;
    if (!text(object, "address", &address) || !text(object, "prefix", &prefix)
        || !text(object, "network_domain", &map.networkDomain) || !object.value(QStringLiteral("member")).isObject()
        || !object.value(QStringLiteral("self")).isObject() || !object.value(QStringLiteral("peers")).isArray()
        || !object.value(QStringLiteral("services")).isArray()) {
        *problem = QStringLiteral("the map lacks a member or holds one of another type");
        return std::nullopt;
    }
    const auto parsedPrefix = QHostAddress::parseSubnet(prefix);
    if (!map.address.setAddress(address) || parsedPrefix.first.protocol() != QAbstractSocket::IPv4Protocol
        || !map.address.isInSubnet(parsedPrefix) || !parsedPrefix.first.isInSubnet(networkRange, networkRangeLength)
        || parsedPrefix.second < networkRangeLength) {
        *problem = QStringLiteral("the map's address or prefix is not inside 100.64.0.0/10");
        return std::nullopt;
    }
    map.prefix = parsedPrefix.first;
    map.prefixLength = parsedPrefix.second;
    map.member = object.value(QStringLiteral("member")).toObject();
    const auto self = device(object.value(QStringLiteral("self")).toObject(), problem, QStringLiteral("the map's own device"));
    if (!self)
        return std::nullopt;
    map.self = *self;
    const QJsonArray peers = object.value(QStringLiteral("peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        // An element that is no object becomes an empty one here and fails as lacking members, so
        // one bad peer rejects the whole map. Peers are counted from 0 in the message.
        const auto peer = device(peers.at(i).toObject(), problem, QStringLiteral("peer %1").arg(i));
        if (!peer)
            return std::nullopt;
        // WireGuard identifies a peer by its key, so a peer without one is left out of the map,
        // and with that out of the status and the stored copy too.
        if (!peer->publicKey.isEmpty())
            map.peers << *peer;
    }
    map.services = object.value(QStringLiteral("services")).toArray();
    // The one lenient number: absent or not a number gives 2, while 0 is raised to 2 and 300
    // lowered to 60, so the Panel can cause neither a busy loop nor a very long silence.
    map.pollSeconds = std::clamp(object.value(QStringLiteral("poll_seconds")).toInt(2), 2, 60);
    return map;
}

QJsonObject NetworkMap::toJson() const
{
    QJsonArray peerList;
    for (const MapDevice &peer : peers)
        peerList.append(deviceJson(peer));
    return {
        {QStringLiteral("address"), address.toString()},
        {QStringLiteral("prefix"), QStringLiteral("%1/%2").arg(prefix.toString()).arg(prefixLength)},
        {QStringLiteral("network_domain"), networkDomain},
        {QStringLiteral("member"), member},
        {QStringLiteral("self"), deviceJson(self)},
        {QStringLiteral("peers"), peerList},
        {QStringLiteral("services"), services},
        {QStringLiteral("poll_seconds"), pollSeconds},
    };
}
