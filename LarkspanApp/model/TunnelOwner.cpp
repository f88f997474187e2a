#include "model/TunnelOwner.h"

bool TunnelOwner::runs(const TunnelRunner &runner, const Account &account)
{
    const bool profileMatches = account.ownState ? runner.profile == account.id : runner.profile.isEmpty();
    return profileMatches && (runner.device.isEmpty() || runner.device == account.deviceID);
}

TunnelOwner TunnelOwner::of(const std::optional<TunnelRunner> &runner, const QList<Account> &listed, const QList<Account> &signedOut)
{
    if (!runner)
        return {};
    for (const Account &account : listed) {
        if (runs(*runner, account))
            return TunnelOwner{account.id, account.title(), true};
    }
    // The newest first: a device id is never reused, but a default-state profile is.
    for (auto it = signedOut.crbegin(); it != signedOut.crend(); ++it) {
        if (runs(*runner, *it))
            return TunnelOwner{it->id, it->title(), false};
    }
    return {};
}
