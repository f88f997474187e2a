#pragma once

#include <QMetaType>

// The status of the tunnel's connection, numbered as the platform's VPN framework numbers it
// (the engine link carries the same numbers).
enum class VPNStatus {
    invalid = 0, // no saved configuration
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,
    disconnecting = 5,
};

// The tunnel counts as stopped when it is disconnected or has no configuration.
constexpr bool isStoppedStatus(VPNStatus status)
{
    return status == VPNStatus::disconnected || status == VPNStatus::invalid;
}

// The engine takes messages while it is connecting, connected or reasserting.
constexpr bool isRunningStatus(VPNStatus status)
{
    return status == VPNStatus::connecting || status == VPNStatus::connected || status == VPNStatus::reasserting;
}

Q_DECLARE_METATYPE(VPNStatus)
