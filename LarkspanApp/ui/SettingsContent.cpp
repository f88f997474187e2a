#include "ui/SettingsContent.h"

#include "platform/PlatformTexts.h"

bool SettingsContent::incomingValue(const std::optional<EngineStatus> &engine)
{
    return engine && engine->allowIncoming;
}

bool SettingsContent::incomingEnabled(bool isConnected)
{
    return isConnected;
}

QString SettingsContent::incomingLine(bool isConnected, const std::optional<EngineStatus> &engine)
{
    if (!isConnected)
        return QStringLiteral("Connect to change this.");
    const QString computer = QString::fromUtf8(PlatformTexts::thisComputer);
    if (incomingValue(engine))
        return QStringLiteral("On: other Devices may open connections to %1, as your Access rules allow.").arg(computer);
    return QStringLiteral("Off: other Devices cannot open connections to %1.").arg(computer);
}

bool SettingsContent::showsUsage(const QString &analyticsEndpoint)
{
    return !analyticsEndpoint.isEmpty();
}

QString SettingsContent::usageLine()
{
    return QStringLiteral("Only that the app opened, signed in, connected or disconnected, with the app and %1 version. Never names, "
                          "addresses or traffic.")
        .arg(QString::fromUtf8(PlatformTexts::systemName));
}

QString SettingsContent::versionTitle(const QString &versionLine)
{
    return QStringLiteral("Brellow ") + versionLine;
}

QUrl SettingsContent::basePanelURL(const std::optional<Account> &activeAccount, const QUrl &defaultPanel)
{
    if (activeAccount && !activeAccount->panelURL.isEmpty()) {
        const QUrl url(activeAccount->panelURL, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return defaultPanel;
}

QUrl SettingsContent::appending(const QUrl &base, const QString &component)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

QUrl SettingsContent::emailURL(const QString &host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/email"));
    return url;
}
