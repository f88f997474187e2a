#include "model/SystemInfo.h"

#include "BuildSettings.h"
#include "platform/PlatformTexts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace SystemInfo {

QString osFamily()
{
    return QStringLiteral("linux");
}

QString appVersion()
{
    const QString version = QString::fromLatin1(BuildSettings::shortVersion);
    return version.isEmpty() ? QStringLiteral("0") : version;
}

QString versionLine()
{
    const QString build = QString::fromLatin1(BuildSettings::buildNumber);
    return appVersion() + QStringLiteral(" (") + (build.isEmpty() ? QStringLiteral("0") : build) + QLatin1Char(')');
}

QString osVersionText(const QString &kernelRelease)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(kernelRelease);
    if (!match.hasMatch())
        return {};
    QString text = QString::number(match.captured(1).toLongLong()) + QLatin1Char('.') + QString::number(match.captured(2).toLongLong());
    if (match.hasCaptured(3) && match.captured(3).toLongLong() >= 1)
        text += QLatin1Char('.') + QString::number(match.captured(3).toLongLong());
    return text;
}

QString osVersionText()
{
    return osVersionText(QSysInfo::kernelVersion());
}

namespace {
// PRETTY_HOSTNAME from /etc/machine-info, the file systemd-hostnamed keeps it in.
QString prettyHostName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("PRETTY_HOSTNAME=")))
            continue;
        QString value = line.mid(16).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}
} // namespace

QString hostName()
{
    const QString pretty = prettyHostName();
    if (!pretty.isEmpty())
        return pretty;
    const QString plain = QSysInfo::machineHostName();
    return plain.isEmpty() ? QString::fromUtf8(PlatformTexts::fallbackDeviceName) : plain;
}

} // namespace SystemInfo
