// Decoding the engine's status document against the bare JSON parse of the same bytes, for
// Networks of 10, 1,000 and 10,000 Devices (and as many Services). The decode includes the
// parse, so decode / parse - 1 is what our walk over the parsed document costs; `parse/digests`
// is the part of it that makes the entries' digests.
#include "BusyNetwork.h"
#include "engine/EngineStatus.h"
#include "engine/StatusDigests.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// A status document shaped like a busy company Network's.
QByteArray document(int count)
{
    return BusyNetwork::status(count).toJson();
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

// The digests the decode makes of every Device and Service (part of `parse/engine_status`).
void digests(benchmark::State &state)
{
    const EngineStatus status = BusyNetwork::status(int(state.range(0)));
    for (auto _ : state) {
        quint64 all = 0;
        for (const EngineStatus::Device &device : status.devices)
            all ^= StatusDigests::digest(device);
        for (const EngineStatus::Service &service : status.services)
            all ^= StatusDigests::digest(service);
        benchmark::DoNotOptimize(all);
    }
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
BENCHMARK(digests)->Name("parse/digests")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK(ratio)->Name("parse/ratio")->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
