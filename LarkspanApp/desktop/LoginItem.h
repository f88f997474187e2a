#pragma once

#include <QString>

// Start at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<bundle id>.desktop).
// Registering writes the entry, unregistering removes it; the item counts as enabled when the
// entry is present and not marked hidden, which is also how desktop settings switch it off.
class LoginItem
{
public:
    // `executable` is the program the entry starts; empty means this process's own executable.
    explicit LoginItem(QString executable = {});

    bool isEnabled() const;
    // Both return false with `errorText()` set when the entry could not be written or removed.
    bool registerItem();
    bool unregisterItem();
    QString errorText() const { return m_errorText; }

    static QString entryPath();

private:
    QString m_executable;
    QString m_errorText;
};
