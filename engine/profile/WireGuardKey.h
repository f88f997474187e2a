#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A WireGuard key pair (Curve25519). The private key lives only in the engine's 0600 profile
// state and goes to wireguard-go over its UAPI socket; only the public key goes to the Panel.
namespace WireGuardKey {

constexpr int size = 32;

// A new private key from getrandom(2), clamped as Curve25519 asks.
QByteArray generatePrivate();
// The public key of `privateKey` (32 bytes).
QByteArray publicOf(const QByteArray &privateKey);

// Standard base64 with padding (44 characters), the form keys travel in.
QString toBase64(const QByteArray &key);
// A key from that form; nothing when it is not base64 of 32 bytes.
std::optional<QByteArray> fromBase64(const QString &text);
// Lower-case hex, the form of the UAPI protocol.
QByteArray toHex(const QByteArray &key);

} // namespace WireGuardKey
