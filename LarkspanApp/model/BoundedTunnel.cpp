#include "model/BoundedTunnel.h"

#include "async/Errors.h"

BoundedTunnel::BoundedTunnel(TunnelController &tunnel, std::chrono::milliseconds activationTimeout)
    : m_tunnel(&tunnel)
    , m_activationTimeout(activationTimeout)
{
}

bool BoundedTunnel::isStopped() const
{
    // A tunnel that is gone can be neither stopped nor started here.
    return m_tunnel && m_tunnel->isStopped();
}

QCoro::Task<void> BoundedTunnel::stop(double timeout)
{
    if (m_tunnel)
        co_await m_tunnel->stop(timeout);
}

QCoro::Task<void> BoundedTunnel::start(StartOptions options)
{
    if (!m_tunnel)
        throw CancelledError();
    co_await m_tunnel->start(std::move(options), m_activationTimeout);
}
