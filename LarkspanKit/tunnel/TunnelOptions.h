#pragma once

#include "accounts/Account.h"
#include "tunnel/TunnelDriving.h"

#include <QList>
#include <optional>

// The start options of the tunnel engine, built from Accounts. Every start carries one
// Account's credentials and the list of own-state profiles the application still has.
class TunnelOptions
{
public:
    TunnelOptions() = delete;

    // "panel_url", "device_id", "device_token", "profile" (own-state Accounts only), "profiles"
    // over `all`, and "hostname" when one is given and not empty.
    static StartOptions connect(const Account &account, const QList<Account> &all,
                                const std::optional<QString> &hostname = std::nullopt);
    // connect() plus the approved sign-in's "coordinator_url" and "auth_key".
    static StartOptions firstStart(const Account &account, const QList<Account> &all, const QString &coordinatorURL,
                                   const QString &authKey, const QString &hostname);
    // connect() for `all` without the Account and without a hostname, plus "sign_out" "1"; an
    // own-state Account also gets "profile" (its id) and "forget" "1".
    static StartOptions signOut(const Account &account, const QList<Account> &all);

    // The ids of the own-state Accounts of `all`, in list order, joined by "," (duplicates kept).
    static QString profiles(const QList<Account> &all);
};
