// Decoding the engine's status document against Qt's bare JSON parse of the same bytes, for
// Networks of 10, 1,000 and 10,000 Devices (and as many Services). Each is a case of its own,
// run on its own: the decode (EngineStatus::fromJson, which reads the bytes itself) and the parse
// (QJsonDocument::fromJson, what the decode once built on). Both include dropping what they made.
// `parse/digests` is the part of the decode that makes the entries' digests.
#include "BusyNetwork.h"
#include "engine/EngineStatus.h"
#include "engine/StatusDigests.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(rawParse)->Name("parse/raw_json")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(decode)->Name("parse/engine_status")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(digests)->Name("parse/digests")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
