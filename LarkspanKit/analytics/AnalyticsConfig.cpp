#include "analytics/AnalyticsConfig.h"

#include "BuildSettings.h"

QString AnalyticsConfig::rybbitURL()
{
    return QString::fromUtf8(BuildSettings::analyticsURL);
}

QString AnalyticsConfig::rybbitSiteID()
{
    return QString::fromUtf8(BuildSettings::analyticsSiteID);
}
