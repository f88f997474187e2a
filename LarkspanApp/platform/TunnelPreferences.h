#pragma once

#include "platform/TunnelConfiguration.h"

#include <QCoroTask>
#include <QList>

// Where tunnel configurations are saved (the platform's VPN preferences). Failures are
// TunnelError values of the vpn domain.
class TunnelPreferences
{
public:
    virtual ~TunnelPreferences() = default;

    // Every configuration this application saved, in saved order.
    virtual QCoro::Task<QList<TunnelConfiguration>> loadAll() = 0;
    // Saves `configuration` (replacing the saved one of the same identifier) and gives it back
    // with its identifier set.
    virtual QCoro::Task<TunnelConfiguration> save(TunnelConfiguration configuration) = 0;
    // Reads the saved state of `configuration` again; fails when it is no longer saved.
    virtual QCoro::Task<TunnelConfiguration> reload(TunnelConfiguration configuration) = 0;
    // Deletes it from the saved configurations.
    virtual QCoro::Task<void> remove(TunnelConfiguration configuration) = 0;
};
