#pragma once

#include "accounts/Account.h"
#include "tunnel/TunnelDriving.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <optional>

// Moves the tunnel to another Account: refuse an untrusted Panel, stop the tunnel (waiting at
// most 15 s), then start it with the target's options.
class AccountSwitch
{
public:
    AccountSwitch() = delete;

    // How long the running tunnel gets to stop, in seconds.
    static constexpr double stopTimeout = 15;

    // Fails with AccountError panelNotAllowed (the tunnel untouched) or stillRunning (nothing
    // started), or with the tunnel's start error unchanged.
    static QCoro::Task<void> perform(Account to, QList<Account> all, TunnelDriving *tunnel,
                                     std::optional<QString> hostname, QStringList extraPanels);
};
