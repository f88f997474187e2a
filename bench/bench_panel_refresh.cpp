// One status refresh reaching the panel of a partner-managed Network (no console, so every
// Device and Service is listed in the scroll area), for 10, 1,000 and 10,000 Devices (and as
// many Services) of which one changed since the last refresh:
//
//   decode/N   the status document decoded from JSON, on its own (decode_after/N: as an update
//              of the document before, as a refresh decodes it);
//   model/N    the decoded update handed to the model (`AppModel::publishStatus`, what a
//              refresh does after decoding) through to the row model's signals;
//   frame/N    the panel's next frame after that change, on its own;
//   total/N    both: from the decoded document to the drawn frame.
//
// Every refresh's document is decoded as a refresh decodes it: from its own bytes, on the decoding
// worker, as an update of the document the model holds (only the changed entries kept, see
// StatusUpdate.h).
//
// The `*_offline` variants take the harder change: the Device goes offline, so its row and the
// rows of its Services move. The `part/*` ones show where the model's time goes: comparing two
// documents by their digests (part/compare; part/compare_fields without digests, as documents
// not decoded are compared), freeing a whole document (part/free: what a refresh would release
// if it replaced the document rather than updating it) and the row model's refresh on its own,
// every entry compared (part/rows).
//
// Times are this thread's CPU time (all of the above runs on it), so that other processes on a
// busy machine count less; the `*_process` variants charge the process's CPU time, every
// thread's (the release worker's, should a refresh drop whole lists), and `total_wall` the time
// on the wall.
//
// Run (release build, no display needed; docs/benchmarks.md has the figures):
//   cmake --preset release && cmake --build build/release --target bench_panel_refresh && build/release/bench/bench_panel_refresh
#include "BusyNetwork.h"
#include "defaults/Defaults.h"
#include "engine/StatusDecoder.h"
#include "engine/StatusEquality.h"
#include "engine/StatusRelease.h"
#include "engine/StatusUpdate.h"
#include "model/AppModel.h"
#include "panel/MenuPanelView.h"
#include "panel/NetworkRows.h"
#include "panel/PanelViewModel.h"
#include "secrets/MemoryItems.h"
#include "snapshot/OfflineTransport.h"
#include "snapshot/SampleData.h"
#include "tunnel/TunnelController.h"
#include "ui/UiModule.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A partner-managed Network shaped like a busy company's (see BusyNetwork.h), this computer and
// the Member as the partner's sample Account has them.
EngineStatus network(int count)
{
    EngineStatus status = BusyNetwork::status(count);
    status.member = EngineStatus::Member{.name = SampleData::memberName(), .email = u"ada@acme.example"_s};
    status.self = EngineStatus::Device{.name = SampleData::deviceName(), .dnsName = SampleData::deviceName() + u'.' + *status.networkDomain,
                                       .address = u"100.64.255.1"_s, .os = u"linux"_s, .online = true};
    return status;
}

// The Network with one Device changed: the last online one of the list is now reached the other
// way, or has gone offline. The last, so that no comparison that stops at the first difference
// gets away with reading only part of the Devices.
EngineStatus withOneChange(EngineStatus status, bool goesOffline)
{
    qsizetype last = status.devices.size() - 1;
    while (!status.devices[last].online)
        --last;
    EngineStatus::Device &device = status.devices[last];
    if (goesOffline) {
        device.online = false;
        device.connection.reset();
        device.relay.reset();
    } else if (device.connection == EngineStatus::Connection::direct) {
        device.connection = EngineStatus::Connection::relayed;
        device.relay = u"eu1"_s;
    } else {
        device.connection = EngineStatus::Connection::direct;
        device.relay.reset();
    }
    return status;
}

// The model over parts that touch nothing outside the process, the partner's Account active and
// connected, the panel's view model, and the panel's view drawn offscreen through a render
// control (as the screenshot run draws it).
class PanelRig
{
public:
    explicit PanelRig(const EngineStatus &first)
    {
        AppModel::Environment environment;
        environment.items = std::make_shared<MemoryItems>();
        environment.defaults = std::make_shared<Defaults>(Defaults::inMemory());
        environment.transport = std::make_shared<OfflineTransport>();
        environment.tunnel = std::make_unique<TunnelController>();
        environment.openURL = [](const QUrl &) { return false; };
        model = std::make_unique<AppModel>(std::move(environment));
        const Account partner = SampleData::partnerAccount();
        model->showSample(AppModel::Sample{.accounts = {partner}, .activeID = partner.id, .previewConnected = true});
        panel = std::make_unique<PanelViewModel>(*model, nullptr, PanelViewModel::Hooks{});

        registerUiModule(engine);
        view.reset(MenuPanelView::create(engine, *panel));
        QQuickItem *content = view ? view->rootObject() : nullptr;
        if (!content)
            qFatal("the panel's view does not load");
        control = std::make_unique<QQuickRenderControl>();
        window = std::make_unique<QQuickWindow>(control.get());
        window->setScreen(QGuiApplication::primaryScreen());
        window->setColor(Qt::transparent);
        content->setParentItem(window->contentItem());

        model->publishStatus(first);
        // The panel as tall as it lays out (the list takes its 360 points and scrolls).
        QSize size;
        for (int round = 0; round < 8; ++round) {
            const QSize wanted(MenuPanelView::width, int(std::ceil(content->implicitHeight())));
            if (wanted == size)
                break;
            size = wanted;
            content->setSize(size);
            window->resize(size);
            control->polishItems();
        }
        frame();
    }

    ~PanelRig()
    {
        view.reset();
        panel.reset();
        control->invalidate();
        window.reset();
        control.reset();
    }

    void publish(StatusUpdate update) { model->publishStatus(std::move(update)); }

    // The next frame: polish (the list lays out and creates the rows in sight), sync and draw.
    void frame()
    {
        QImage image = window->grabWindow();
        benchmark::DoNotOptimize(image);
    }

    int rowCount() const { return panel->lists()->rows()->rowCount(); }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<PanelViewModel> panel;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickRenderControl> control;
    std::unique_ptr<QQuickWindow> window;
};

// Decoded documents to hand over, alternating between the Network before and after the change.
// Each refresh gets a document decoded from its bytes just before, as a real one is: on the
// decoding worker, as an update of the document the model holds (`held`), as
// `AppModel::refresh` decodes it, and against nothing else. No stored document shares a text with it; the entry it replaces is really freed.
class Refreshes
{
public:
    Refreshes(int count, bool goesOffline)
    {
        const EngineStatus before = network(count);
        m_json[0] = before.toJson();
        m_json[1] = withOneChange(before, goesOffline).toJson();
    }

    EngineStatus first() const { return EngineStatus::fromJson(m_json[1]); }
    StatusUpdate next(const std::optional<EngineStatus> &held)
    {
        std::optional<StatusUpdate> update = StatusDecoder::decodeAndWait(m_json[m_next++ % 2], held);
        if (!update)
            qFatal("the benchmark's document does not decode");
        return std::move(*update);
    }
    // The next document whole, decoded against `held` (sharing its unchanged entries).
    EngineStatus nextDocument(const std::optional<EngineStatus> &held)
    {
        return EngineStatus::fromJson(m_json[m_next++ % 2], held ? &*held : nullptr);
    }

private:
    QByteArray m_json[2];
    size_t m_next = 0;
};

// This thread's CPU time: everything measured here (the model, the row model, the software
// renderer behind the render control) runs on this one thread, and on a busy machine wall time
// would measure the other processes too.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// What a refresh is charged with:
//   thread   this thread's CPU time (what a refresh drops whole is freed on a worker, not
//            counted);
//   process  the whole process's CPU time, the release worker's included (the refresh waits
//            for it before the clock stops);
//   wall     the time on the wall until the frame is drawn (any freeing runs alongside).
enum class Clock { thread, process, wall };

double now(Clock clock)
{
    switch (clock) {
    case Clock::thread: return threadSeconds();
    case Clock::process: return processSeconds();
    case Clock::wall: return wallSeconds();
    }
    return 0;
}

// `decode/N` on its own; `decode_after/N` as an update of the document before the change, as a
// refresh decodes (keeping only the changed entry).
void decode(benchmark::State &state, bool after)
{
    const EngineStatus base = network(int(state.range(0)));
    const EngineStatus previous = EngineStatus::fromJson(base.toJson());
    const QByteArray json = withOneChange(base, false).toJson();
    for (auto _ : state) {
        if (after) {
            StatusUpdate update = StatusUpdate::decode(json, &previous);
            benchmark::DoNotOptimize(update);
        } else {
            EngineStatus status = EngineStatus::fromJson(json);
            benchmark::DoNotOptimize(status);
        }
    }
}

// `frame_settled`: the frame alone, once the release worker is idle (it does not run beside it),
// to tell the frame's own cost from what a drop beside it costs.
enum class Part { model, frame, frameSettled, total };

void refresh(benchmark::State &state, Part part, bool goesOffline, Clock clock = Clock::thread)
{
    Refreshes refreshes(int(state.range(0)), goesOffline);
    PanelRig rig(refreshes.first());
    // The worker that drops what a refresh replaced whole is waited for without ending it (as it
    // stays between refreshes in the application).
    const auto waitForWorker = [&state] {
        if (!waitForReleasedStatuses(std::chrono::seconds(10)))
            state.SkipWithError("a superseded document was not dropped in time");
    };
    for (auto _ : state) {
        state.PauseTiming();
        StatusUpdate status = refreshes.next(rig.model->engine());
        waitForWorker(); // nothing of the last refresh left running
        state.ResumeTiming();
        const double start = now(clock);
        const bool frameOnly = part == Part::frame || part == Part::frameSettled;
        if (!frameOnly)
            rig.publish(std::move(status));
        const double published = now(clock);
        if (frameOnly)
            rig.publish(std::move(status));
        if (part == Part::frameSettled)
            waitForWorker();
        const double frameStart = now(clock);
        if (part != Part::model)
            rig.frame();
        if (clock == Clock::process)
            waitForWorker();
        const double end = now(clock);
        state.SetIterationTime(frameOnly ? end - frameStart : (published - start) + (end - frameStart));
    }
    state.counters["rows"] = double(rig.rowCount());
}

void partCompare(benchmark::State &state, bool fields)
{
    Refreshes refreshes(int(state.range(0)), false);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<EngineStatus> a = refreshes.nextDocument(std::nullopt);
        std::optional<EngineStatus> b = refreshes.nextDocument(fields ? std::nullopt : a);
        if (fields) { // as documents that were not decoded, or changed since, are compared
            a->digests.reset();
            b->digests.reset();
        }
        state.ResumeTiming();
        const double start = threadSeconds();
        StatusEquality::Differences found = StatusEquality::differences(a, b);
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(threadSeconds() - start);
    }
}

// Dropping a whole document that shares nothing, on this thread.
void partFree(benchmark::State &state)
{
    Refreshes refreshes(int(state.range(0)), false);
    std::optional<EngineStatus> held = refreshes.first();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<EngineStatus> next = refreshes.nextDocument(std::nullopt);
        state.ResumeTiming();
        const double start = threadSeconds();
        held.reset();
        state.SetIterationTime(threadSeconds() - start);
        held = std::move(next);
    }
}

void partRows(benchmark::State &state)
{
    Refreshes refreshes(int(state.range(0)), false);
    NetworkRows rows;
    rows.setStatus(refreshes.first(), false);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<EngineStatus> status = refreshes.nextDocument(std::nullopt);
        state.ResumeTiming();
        const double start = threadSeconds();
        rows.setStatus(status, false);
        state.SetIterationTime(threadSeconds() - start);
    }
}

// Every refresh decodes its document first (off the clock), 40 ms at 10,000 Devices: a fixed
// number of refreshes keeps a run short.
constexpr benchmark::IterationCount iterations = 60;

} // namespace

BENCHMARK_CAPTURE(partCompare, compare, false)->Name("part/compare")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(partCompare, compare_fields, true)->Name("part/compare_fields")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(partFree)->Name("part/free")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(partRows)->Name("part/rows")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, decode, false)->Name("decode")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, decode_after, true)->Name("decode_after")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, model, Part::model, false)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, frame, Part::frame, false)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, frame_settled, Part::frameSettled, false)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, total, Part::total, false)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, model_process, Part::model, false, Clock::process)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, total_process, Part::total, false, Clock::process)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, total_wall, Part::total, false, Clock::wall)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, model_offline, Part::model, true)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, total_offline, Part::total, true)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Offscreen and drawn in software: the same on every machine, no display or GPU needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
