#pragma once

#include <QIcon>
#include <QString>

// How the desktop names and pictures the application: the display name "Brellow" (taskbar groups,
// the tray item's title), the desktop file name that matches its windows to the installed entry
// (the bundle identifier), and the brand tile as every window's icon.
namespace ApplicationIdentity {

QString displayName();
QString desktopFileName();
// The installed theme's icon when there is one, else the brand tile bundled with the build.
QIcon icon();

// Sets all three on the running application (a QGuiApplication).
void apply();

} // namespace ApplicationIdentity
