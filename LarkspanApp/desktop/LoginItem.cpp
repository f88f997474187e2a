#include "desktop/LoginItem.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Desktop entry values are escaped as freedesktop Desktop Entry files require; Exec arguments are
// quoted so that a path with spaces or quotes still names one program.
QString quotedExecArgument(const QString &path)
{
    QString escaped = path;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\\\""));
    escaped.replace(QLatin1Char('`'), QStringLiteral("\\\\`"));
    escaped.replace(QLatin1Char('$'), QStringLiteral("\\\\$"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

LoginItem::LoginItem(QString executable)
    : m_executable(std::move(executable))
{
}

QString LoginItem::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + QString::fromLatin1(BuildSettings::bundleIdentifier) + QStringLiteral(".desktop");
}

bool LoginItem::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.compare(QStringLiteral("Hidden=true"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool LoginItem::registerItem()
{
    m_errorText.clear();
    const QString executable = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        m_errorText = QStringLiteral("Could not create the autostart folder.");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        m_errorText = file.errorString();
        return false;
    }
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Brellow\n"
                              "Comment=Joins this computer to your private Networks\n"
                              "Exec=%1\n"
                              "Icon=%2\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExecArgument(executable), QString::fromLatin1(BuildSettings::bundleIdentifier));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        m_errorText = file.errorString();
        return false;
    }
    return true;
}

bool LoginItem::unregisterItem()
{
    m_errorText.clear();
    QFile file(entryPath());
    if (!file.exists() || file.remove())
        return true;
    m_errorText = file.errorString();
    return false;
}
