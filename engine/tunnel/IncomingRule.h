#pragma once

#include <QString>
#include <optional>

// "Allow incoming connections" enforced with nftables (through libnftables): while it is off, a
// table of the interface's own drops every new connection that arrives on the tunnel interface,
// and lets replies to this computer's own connections pass (conntrack's established/related).
// While it is on, the table does not exist. One table per interface, so that nothing else's
// rules are touched and removal leaves nothing behind.
namespace IncomingRule {

// The table's name for `interfaceName`.
QString tableName(const QString &interfaceName);
// Adds (allow = false) or removes (allow = true) the table, at once; a sentence on failure.
std::optional<QString> apply(const QString &interfaceName, bool allow);
// Removes the table when it exists.
std::optional<QString> remove(const QString &interfaceName);

} // namespace IncomingRule
