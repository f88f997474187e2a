#include "desktop/ApplicationIdentity.h"

#include "BuildSettings.h"

#include <QGuiApplication>

namespace ApplicationIdentity {

QString displayName()
{
    return QStringLiteral("Brellow");
}

QString desktopFileName()
{
    return QString::fromLatin1(BuildSettings::bundleIdentifier);
}

QIcon icon()
{
    // The bundled SVG scales to whatever size a taskbar asks for.
    return QIcon::fromTheme(desktopFileName(), QIcon(QStringLiteral(":/brellow/ui/app.brellow.Brellow.svg")));
}

void apply()
{
    QGuiApplication::setApplicationDisplayName(displayName());
    QGuiApplication::setDesktopFileName(desktopFileName());
    QGuiApplication::setWindowIcon(icon());
}

} // namespace ApplicationIdentity
