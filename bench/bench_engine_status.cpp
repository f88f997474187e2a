// Decoding the engine's status document against the bare JSON parse of the same bytes, for
// Networks of 10, 1,000 and 10,000 Devices (and as many Services). The decode includes the
// parse, so decode / parse - 1 is what our walk over the parsed document costs.
#include "engine/EngineStatus.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

QString address(int index)
{
    return u"100.64.%1.%2"_s.arg(index / 250).arg(index % 250 + 1);
}

// A status document shaped like a busy company Network's.
QByteArray document(int count)
{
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
        if (device.online)
            device.connection = i % 3 == 0 ? EngineStatus::Connection::relayed : EngineStatus::Connection::direct;
        if (device.connection == EngineStatus::Connection::relayed)
            device.relay = i % 2 ? u"eu1"_s : u"us-west2"_s;
        status.devices.append(device);

        const QString app = apps[i % 5] + u'-' + QString::number(i);
        EngineStatus::Service service{.name = app, .dnsName = app + u'.' + domain, .address = address(i),
                                      .kind = i % 4 == 3 ? u"tcp"_s : u"web"_s};
        if (service.kind == u"web")
            service.url = u"https://"_s + service.dnsName + u"/dashboards?orgId=1&refresh=30s"_s;
        status.services.append(service);
    }
    return status.toJson();
}

void rawParse(benchmark::State &state)
{
    const QByteArray json = document(int(state.range(0)));
    for (auto _ : state) {
        QJsonDocument parsed = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}

void decode(benchmark::State &state)
{
    const QByteArray json = document(int(state.range(0)));
    if (!EngineStatus::tryFromJson(json)) {
        state.SkipWithError("the benchmark document does not decode");
        return;
    }
    for (auto _ : state) {
        EngineStatus status = EngineStatus::fromJson(json);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Both, alternately on the same bytes, on this thread's CPU clock: on a busy machine the ratio
// of the two is steadier than two separate runs. Reports decode time / raw parse time.
void ratio(benchmark::State &state)
{
    const QByteArray json = document(int(state.range(0)));
    double parsing = 0;
    double decoding = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        {
            QJsonDocument parsed = QJsonDocument::fromJson(json);
            benchmark::DoNotOptimize(parsed);
        }
        const double parsed = threadSeconds();
        {
            EngineStatus status = EngineStatus::fromJson(json);
            benchmark::DoNotOptimize(status);
        }
        const double decoded = threadSeconds();
        parsing += parsed - start;
        decoding += decoded - parsed;
        state.SetIterationTime(decoded - start);
    }
    state.counters["decode/parse"] = parsing > 0 ? decoding / parsing : 0;
}

} // namespace

BENCHMARK(rawParse)->Name("parse/raw_json")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(decode)->Name("parse/engine_status")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK(ratio)->Name("parse/ratio")->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
