/*
 * Ties the model's status polling to a one-shot timer that bus reads restart and to a callback
 * asked when it fires.
 */
#include "desktop/StatusWatch.h"

#include "model/AppModel.h"

StatusWatch::StatusWatch(AppModel &model, std::function<bool()> panelShown, std::chrono::milliseconds lease, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_panelShown(std::move(panelShown))
{
    m_lease.setSingleShot(true);
    m_lease.setInterval(lease);
    connect(&m_lease, &QTimer::timeout, this, &StatusWatch::leaseEnded);
}

void StatusWatch::renew()
{
    // Starting a running timer restarts it, so leases don't add up.
    m_lease.start();
    if (!m_model.isPolling())
        m_model.startPolling();
}

void StatusWatch::panelHidden()
{
    if (isWatched() && !m_model.isPolling())
        m_model.startPolling();
}

void StatusWatch::leaseEnded()
{
    // An empty callback counts as a hidden panel.
    if (!(m_panelShown && m_panelShown()))
        m_model.stopPolling();
}
