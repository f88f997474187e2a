#include "panel/PanelDefaults.h"

#include "panel/UrlText.h"

#include "BuildSettings.h"

#include <QLoggingCategory>
#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcPanel, "app.brellow.Brellow.panel", QtWarningMsg)

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}


} // namespace

QUrl PanelDefaults::builtInURL()
{
    return QUrl(QString::fromUtf8(BuildSettings::panelURL));
}

QUrl PanelDefaults::url()
{
    const QString value = qEnvironmentVariable("BRELLOW_PANEL_URL");
    if (value.isEmpty())
        return builtInURL();
    if (const auto chosen = panelURLFrom(value))
        return *chosen;
    static std::atomic_bool warned = false;
    if (!warned.exchange(true))
        qCWarning(lcPanel, "BRELLOW_PANEL_URL is not an http(s) Panel base URL; using the built-in Panel");
    return builtInURL();
}

QStringList PanelDefaults::hosts()
{
    QStringList result;
    for (const char *host : BuildSettings::panelHosts)
        result.append(QString::fromUtf8(host));
    return result;
}

QStringList PanelDefaults::extraPanels()
{
    return panelListFrom(qEnvironmentVariable("BRELLOW_EXTRA_PANELS"));
}

std::optional<QUrl> PanelDefaults::panelURLFrom(const QString &value)
{
    // The same shape the trust rule accepts: a bare http(s) origin, optionally ending in "/".
    if (!origin(value))
        return std::nullopt;
    return QUrl(trimmed(value), QUrl::StrictMode);
}

QStringList PanelDefaults::panelListFrom(const QString &value)
{
    QStringList result;
    for (const QString &entry : value.split(u',')) {
        const QString panel = entry.trimmed();
        if (!panel.isEmpty())
            result.append(panel);
    }
    return result;
}

std::optional<QString> PanelDefaults::origin(const QString &panelURL)
{
    const QString text = trimmed(panelURL);
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || UrlText::hasUserInfo(text) || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != u"/")
        return std::nullopt;

    // An IPv6 literal keeps its brackets, as in any origin.
    QString result = scheme + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
    const int port = url.port();
    if (port >= 0 && !(scheme == u"https" && port == 443) && !(scheme == u"http" && port == 80))
        result += u':' + QString::number(port);
    return result;
}

bool PanelDefaults::allows(const QString &panelURL, const QStringList &extra)
{
    const auto candidate = origin(panelURL);
    if (!candidate)
        return false;
    for (const QString &entry : extra) {
        if (origin(entry) == candidate)
            return true;
    }
    for (const QString &host : hosts()) {
        if (*candidate == QStringLiteral("https://") + host)
            return true;
    }
    return false;
}
