#pragma once

#include "analytics/UsageEvent.h"
#include "panel/PanelTransport.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <memory>

class Defaults;

// Posts anonymous usage events to the build's statistics collector, unless the build has
// none or the user switched "shareUsage" off. Sending never fails anything: every error is
// dropped, nothing is retried or kept for later.
class Analytics
{
public:
    using Properties = QMap<QString, QString>;

    // `defaults` must outlive this object.
    Analytics(QString endpoint, QString siteID, Defaults &defaults, std::shared_ptr<PanelTransport> transport,
              Properties base);

    // The user's switch: on when "shareUsage" is unset or not a boolean.
    bool enabled() const;
    void setEnabled(bool enabled);
    // Whether the build has a collector at all (the settings offer the switch only then).
    bool configured() const;
    // This installation's random identifier, created (upper-case UUID text) on first need.
    QString installID();

    // Posts `event` with the base properties, `props` replacing base entries of the same key.
    // Returns at once when off; otherwise after the request ends (at most 5 s).
    QCoro::Task<void> send(UsageEvent event, Properties props = {});

    // The five base properties of this build and system: version, os, os_version, arch, locale.
    static Properties standardBase();

    static constexpr std::chrono::milliseconds timeout{5000};

private:
    QString m_endpoint;
    QString m_siteID;
    Defaults *m_defaults;
    std::shared_ptr<PanelTransport> m_transport;
    Properties m_base;
};
