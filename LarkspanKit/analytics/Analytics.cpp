#include "analytics/Analytics.h"

#include "BuildSettings.h"
#include "defaults/Defaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

namespace {

const QString shareUsageKey = QStringLiteral("shareUsage");
const QString installIDKey = QStringLiteral("installID");

QCoro::Task<void> post(std::shared_ptr<PanelTransport> transport, PanelRequest request)
{
    try {
        co_await transport->send(std::move(request), CancelToken());
    } catch (...) {
        // Usage events are housekeeping: a failure has no visible effect.
    }
}

} // namespace

Analytics::Analytics(QString endpoint, QString siteID, Defaults &defaults, std::shared_ptr<PanelTransport> transport,
                     Properties base)
    : m_endpoint(std::move(endpoint))
    , m_siteID(std::move(siteID))
    , m_defaults(&defaults)
    , m_transport(std::move(transport))
    , m_base(std::move(base))
{
}

bool Analytics::enabled() const
{
    return m_defaults->boolValue(shareUsageKey).value_or(true);
}

void Analytics::setEnabled(bool enabled)
{
    m_defaults->setBool(shareUsageKey, enabled);
}

bool Analytics::configured() const
{
    return !m_endpoint.isEmpty();
}

QString Analytics::installID()
{
    if (const auto stored = m_defaults->string(installIDKey))
        return *stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_defaults->setString(installIDKey, created);
    return created;
}

QCoro::Task<void> Analytics::send(UsageEvent event, Properties props)
{
    if (m_endpoint.isEmpty() || !enabled())
        return [] () -> QCoro::Task<void> { co_return; }();
    const QUrl url(m_endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return [] () -> QCoro::Task<void> { co_return; }();

    QJsonObject properties;
    for (auto it = m_base.cbegin(); it != m_base.cend(); ++it)
        properties.insert(it.key(), it.value());
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        properties.insert(it.key(), it.value());
    const QJsonObject payload{
        {QStringLiteral("site_id"), m_siteID},
        {QStringLiteral("install_id"), installID()},
        {QStringLiteral("event"), rawValue(event)},
        {QStringLiteral("props"), properties},
    };

    PanelRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    // Everything this object holds is read above, so the post may outlive it.
    return post(m_transport, std::move(request));
}

Analytics::Properties Analytics::standardBase()
{
    const QString version = QString::fromUtf8(BuildSettings::shortVersion);
    return {
        {QStringLiteral("version"), version.isEmpty() ? QStringLiteral("0") : version},
        {QStringLiteral("os"), QStringLiteral("linux")},
        {QStringLiteral("os_version"), QSysInfo::prettyProductName()},
        {QStringLiteral("arch"), QSysInfo::buildCpuArchitecture()},
        {QStringLiteral("locale"), QLocale::system().name()},
    };
}
