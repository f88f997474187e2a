#pragma once

#include "tunnel/TunnelDriving.h"
#include "tunnel/TunnelRunner.h"
#include "tunnel/VPNStatus.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <optional>

// The connection of a saved configuration to its tunnel engine: its status, start, stop and
// provider messages (the platform's VPN connection and provider session).
class TunnelSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual VPNStatus status() const = 0;
    // Whose tunnel runs, while one does and it is known (statusChanged tells of a change).
    virtual std::optional<TunnelRunner> runner() const { return std::nullopt; }
    // Finishes once the session knows whether an engine runs and what it reports, so that
    // status() is current; never fails.
    virtual QCoro::Task<void> attach() = 0;
    // Starts the tunnel; returns once the engine accepted the start. Fails with a TunnelError
    // of the vpn domain.
    virtual QCoro::Task<void> startTunnel(StartOptions options) = 0;
    // Asks the engine to stop and returns at once.
    virtual void stopTunnel() = 0;
    // Ends the running engine itself (which takes its tunnel down), for a tunnel that did not
    // stop when asked; returns once it is gone or given up on, within a few seconds.
    virtual QCoro::Task<void> endEngine() { co_return; }
    // Hands `message` to the running engine: its reply bytes, or nothing when the engine gives
    // none, refuses, or the message cannot be delivered. There is no time-out.
    virtual QCoro::Task<std::optional<QByteArray>> sendProviderMessage(QByteArray message) = 0;

signals:
    void statusChanged();
};
