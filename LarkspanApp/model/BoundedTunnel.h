#pragma once

#include "tunnel/TunnelController.h"
#include "tunnel/TunnelDriving.h"

#include <QPointer>
#include <chrono>

// The tunnel as the account switch drives it, with a bound on how long a start waits for the
// engine's activation: a switch has to end even when the user never grants the engine its
// privilege, and the tunnel must not start behind its back once they do.
class BoundedTunnel final : public TunnelDriving
{
public:
    BoundedTunnel(TunnelController &tunnel, std::chrono::milliseconds activationTimeout);

    bool isStopped() const override;
    QCoro::Task<void> stop(double timeout) override;
    QCoro::Task<void> start(StartOptions options) override;

private:
    // Weak: a switch still waiting when the model goes away must not touch the gone tunnel.
    QPointer<TunnelController> m_tunnel;
    std::chrono::milliseconds m_activationTimeout;
};
