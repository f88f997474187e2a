#pragma once

#include "accounts/Account.h"
#include "tunnel/TunnelRunner.h"

#include <QList>
#include <QString>
#include <optional>

// The Account a running tunnel belongs to, as far as the model can tell. `listed` is false for
// an Account signed out while its tunnel ran on, and for a tunnel that names no Account known
// here (then `accountID` and `title` are empty).
struct TunnelOwner
{
    QString accountID;
    QString title;
    bool listed = false;

    bool operator==(const TunnelOwner &) const = default;

    // Whether `runner` is the tunnel of `account`: its engine profile (an own-state Account's id,
    // the default state otherwise) and, when the engine names one, its device.
    static bool runs(const TunnelRunner &runner, const Account &account);
    // The owner of a running tunnel: a listed Account, else one signed out in this run, else none
    // known. No runner (the engine names none) is an owner not known either.
    static TunnelOwner of(const std::optional<TunnelRunner> &runner, const QList<Account> &listed, const QList<Account> &signedOut);
};
