#pragma once

#include <QString>

// What the model reports about this computer and this build.
namespace SystemInfo {

// The operating-system family the Panel and the usage events are told: "linux".
QString osFamily();
// The marketing version, "0" when the build has none.
QString appVersion();
// "{appVersion} ({build number})", the build number "0" when there is none.
QString versionLine();
// The running kernel's release as {major}.{minor}, with .{patch} only when the patch is 1 or more.
QString osVersionText();
// The same rule applied to a kernel release text such as "6.1.0-18-amd64"; empty when it has no
// major and minor number.
QString osVersionText(const QString &kernelRelease);
// The pretty host name when the system has one, else the host name, else the platform noun.
QString hostName();

} // namespace SystemInfo
