#include "analytics/AnalyticsConfig.h"

#include "BuildSettings.h"

QString AnalyticsConfig::rybbitURL()
{
    // For development and tests, as for the Panel and the update feed: a local collector.
    const QString override = qEnvironmentVariable("BRELLOW_ANALYTICS_URL");
    if (!override.isEmpty())
        return override;
    return QString::fromUtf8(BuildSettings::analyticsURL);
}

QString AnalyticsConfig::rybbitSiteID()
{
    return QString::fromUtf8(BuildSettings::analyticsSiteID);
}
