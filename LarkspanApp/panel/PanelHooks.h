#pragma once

#include "accounts/Account.h"

#include <QString>
#include <QUrl>
#include <functional>

// What the panel hands to the desktop outside the model. A hook left empty falls back to the
// desktop's own service where there is one; the sign-out alert has none, so without it nothing
// is ever confirmed.
struct PanelHooks
{
    std::function<bool(const QUrl &)> openURL;           // none: QDesktopServices::openUrl
    std::function<void(const QString &)> copyText;       // none: QGuiApplication::clipboard()
    // The sign-out alert: shows the question and returns at once; the answer comes later
    // through the callback (true only for "Sign Out"). None: never confirms.
    std::function<void(const Account &, std::function<void(bool confirmed)>)> confirmSignOut;
    std::function<void()> showSettings;
    std::function<void()> checkForUpdates;               // none: updater->checkForUpdates()
    std::function<void()> quit;                          // none: QCoreApplication::quit()
    // Asks for the engine's privilege (the approval notice's button). None: nothing happens.
    std::function<void()> grantEnginePrivilege;

    void open(const QUrl &url) const;
    void copy(const QString &text) const;
};
