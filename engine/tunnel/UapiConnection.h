#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// WireGuard's cross-platform configuration protocol over the device's Unix socket
// (/var/run/wireguard/<interface>.sock): a "set=1" or "get=1" operation of key=value lines ended
// by an empty line, answered with key=value lines and "errno=N". One connection per operation,
// bounded in time and size. The private key travels only here.
namespace UapiConnection {

// Where the socket of `interfaceName` lives.
QString socketPath(const QString &interfaceName);
// Whether a device answers on that socket.
bool answers(const QString &interfaceName);

// A "set" with these lines (each "key=value\n"); a sentence when the device refused it.
std::optional<QString> set(const QString &interfaceName, const QByteArray &lines);
// A "get": the lines before "errno=0", or nothing when the device did not answer in full.
std::optional<QByteArray> get(const QString &interfaceName);

} // namespace UapiConnection
