#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

// The interface's addresses, state and routes over rtnetlink (through libmnl), without running
// `ip`. Each call is one request, acknowledged by the kernel; the result is a sentence when it
// failed.
namespace Rtnetlink {

// Brings the interface up.
std::optional<QString> setUp(const QString &interfaceName);
// Adds `address`/`prefixLength` to the interface (replacing the same one).
std::optional<QString> addAddress(const QString &interfaceName, const QHostAddress &address, int prefixLength);
// Routes `network`/`prefixLength` to the interface (in the main table).
std::optional<QString> addRoute(const QString &interfaceName, const QHostAddress &network, int prefixLength);
// Removes the interface (its addresses and routes go with it).
std::optional<QString> deleteLink(const QString &interfaceName);
bool linkExists(const QString &interfaceName);

} // namespace Rtnetlink
