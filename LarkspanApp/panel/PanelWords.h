#pragma once

#include "accounts/Account.h"
#include "platform/PlatformTexts.h"

#include <QString>
#include <optional>

// Words more than one section of the panel says the same way.
namespace PanelWords {

inline QString thisComputer()
{
    return QString::fromUtf8(PlatformTexts::thisComputer);
}

inline QString thisComputerAtStart()
{
    return QString::fromUtf8(PlatformTexts::thisComputerAtStart);
}

// The keyboard hint beside a row, "Ctrl+" and the key.
inline QString shortcutHint(const QString &key)
{
    return QString::fromUtf8(PlatformTexts::shortcutPrefix) + key;
}

// The active Network's name in a sentence; `fallback` without an Account.
inline QString networkName(const std::optional<Account> &account, const QString &fallback)
{
    return account ? account->title() : fallback;
}

} // namespace PanelWords
