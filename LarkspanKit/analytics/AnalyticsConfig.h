#pragma once

#include <QString>

// The usage-statistics settings of the build: the collector's URL (empty turns the feature
// off; the environment variable BRELLOW_ANALYTICS_URL replaces it at run time) and this
// application's site identifier there.
class AnalyticsConfig
{
public:
    AnalyticsConfig() = delete;

    static QString rybbitURL();
    static QString rybbitSiteID();
};
