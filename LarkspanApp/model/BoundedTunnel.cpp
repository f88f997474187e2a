#include "model/BoundedTunnel.h"

#include "tunnel/TunnelController.h"

BoundedTunnel::BoundedTunnel(TunnelController &tunnel, std::chrono::milliseconds activationTimeout)
    : m_tunnel(tunnel)
    , m_activationTimeout(activationTimeout)
{
}

bool BoundedTunnel::isStopped() const
{
    return m_tunnel.isStopped();
}

QCoro::Task<void> BoundedTunnel::stop(double timeout)
{
    return m_tunnel.stop(timeout);
}

QCoro::Task<void> BoundedTunnel::start(StartOptions options)
{
    return m_tunnel.start(std::move(options), m_activationTimeout);
}
