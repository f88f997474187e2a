#include "tunnel/AccountSwitch.h"

#include "accounts/AccountError.h"
#include "panel/PanelDefaults.h"
#include "tunnel/TunnelOptions.h"

QCoro::Task<void> AccountSwitch::perform(Account to, QList<Account> all, TunnelDriving *tunnel,
                                         std::optional<QString> hostname, QStringList extraPanels)
{
    if (!PanelDefaults::allows(to.panelURL, extraPanels))
        throw AccountError::panelNotAllowed(to.panelURL);
    co_await tunnel->stop(stopTimeout);
    if (!tunnel->isStopped())
        throw AccountError::stillRunning();
    co_await tunnel->start(TunnelOptions::connect(to, all, hostname));
}
