/*
 * Builds an EngineStatus from a count alone, with no randomness or clock, so equal counts give
 * equal contents. One pass over the indexes adds Device i and Service i together, with remainders
 * of i choosing their names, kinds and connection. Both take their address from the same helper,
 * so entry i of one list shares its address with entry i of the other.
 */
#pragma once

// The status document of a busy company's Network, shared by the benchmarks that decode it and
// those that show it: every seventh Device offline, a third of the online ones relayed, a web
// Service (or a plain one) on every Device.
#include "engine/EngineStatus.h"

namespace BusyNetwork {

inline QString address(int index)
{
    return QStringLiteral("100.64.%1.%2").arg(index / 250).arg(index % 250 + 1);
}

inline EngineStatus status(int count)
{
    using namespace Qt::StringLiterals;
    // The loop indexes these tables with i % 5, so each needs at least five entries.
    static const QString oses[] = {u"linux"_s, u"windows"_s, u"macOS"_s, u"iOS"_s, u"android"_s};
    static const QString roles[] = {u"build-runner"_s, u"laptop"_s, u"db-replica"_s, u"edge-node"_s, u"media-server"_s};
    static const QString apps[] = {u"grafana"_s, u"gitea"_s, u"postgres"_s, u"jellyfin"_s, u"wiki"_s};
    const QString domain = u"acme-corp.brellow.net"_s;

    EngineStatus status{
        .state = u"Running"_s,
        .signedIn = true,
        .allowIncoming = false,
        .networkDomain = domain,
        .member = EngineStatus::Member{.name = u"Ada Lovelace"_s, .email = u"ada.lovelace@acme-corp.example"_s,
                                       .picture = u"https://pictures.acme-corp.example/ada.png"_s},
        .self = EngineStatus::Device{.name = u"ada-thinkpad"_s, .dnsName = u"ada-thinkpad."_s + domain,
                                     .address = u"100.64.255.1"_s, .os = u"linux"_s, .online = true},
        .health = QStringList{u"Key expires in 3 days"_s},
    };
    status.devices.reserve(count);
    status.services.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = roles[i % 5] + u'-' + QString::number(i).rightJustified(5, u'0');
        EngineStatus::Device device{.name = name, .dnsName = name + u'.' + domain, .address = address(i),
                                    .os = oses[i % 5], .online = i % 7 != 0};
        // An offline Device gets no connection and so no relay. Index 0 is offline, 1 is direct, 3
        // is relayed through eu1 and 6 through us-west2.
        if (device.online)
            device.connection = i % 3 == 0 ? EngineStatus::Connection::relayed : EngineStatus::Connection::direct;
        if (device.connection == EngineStatus::Connection::relayed)
            device.relay = i % 2 ? u"eu1"_s : u"us-west2"_s;
        status.devices.append(device);

        const QString app = apps[i % 5] + u'-' + QString::number(i);
        EngineStatus::Service service{.name = app, .dnsName = app + u'.' + domain, .address = address(i),
                                      .kind = i % 4 == 3 ? u"tcp"_s : u"web"_s};
        // Index 3 makes jellyfin-3 a tcp Service, which keeps its url unset.
        if (service.kind == u"web")
            service.url = u"https://"_s + service.dnsName + u"/dashboards?orgId=1&refresh=30s"_s;
        status.services.append(service);
    }
    return status;
}

} // namespace BusyNetwork
