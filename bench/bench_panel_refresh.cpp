// One status refresh reaching the panel of a partner-managed Network (no console, so every
// Device and Service is listed in the scroll area), for 10, 1,000 and 10,000 Devices (and as
// many Services) of which one changed since the last refresh:
//
//   decode/N   the status document decoded from JSON, on its own;
//   model/N    the decoded document handed to the model (`AppModel::publishStatus`, what a
//              refresh does after decoding) through to the row model's signals;
//   frame/N    the panel's next frame after that change, on its own;
//   total/N    both: from the decoded document to the drawn frame.
//
// The `*_offline` variants take the harder change: the Device goes offline, so its row and the
// rows of its Services move. The `part/*` ones show where the model's time goes: comparing two
// documents as the model does (part/compare), freeing one (part/free, done on a worker thread in the
// application) and the row model's refresh on its own (part/rows).
//
// Times are this thread's CPU time (all of the above runs on it), so that other processes on a
// busy machine count less; the `*_process` variants charge the process's CPU time, the worker's
// freeing of the superseded document included, and `total_wall` the time on the wall.
//
// Run (release build, no display needed; docs/benchmarks.md has the figures):
//   cmake --preset release && cmake --build build/release --target bench_panel_refresh && build/release/bench/bench_panel_refresh
#include "defaults/Defaults.h"
#include "engine/StatusEquality.h"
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
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString address(int index)
{
    return u"100.64.%1.%2"_s.arg(index / 250).arg(index % 250 + 1);
}

// A partner-managed Network shaped like a busy company's: every seventh Device offline, a third
// of the online ones relayed, a web Service (or a plain one) on every Device.
EngineStatus network(int count)
{
    static const QString oses[] = {u"linux"_s, u"windows"_s, u"macOS"_s, u"iOS"_s, u"android"_s};
    static const QString roles[] = {u"build-runner"_s, u"laptop"_s, u"db-replica"_s, u"edge-node"_s, u"media-server"_s};
    static const QString apps[] = {u"grafana"_s, u"gitea"_s, u"postgres"_s, u"jellyfin"_s, u"wiki"_s};
    const QString domain = u"acme-production.lk.internal"_s;

    EngineStatus status{
        .state = u"Running"_s,
        .signedIn = true,
        .networkDomain = domain,
        .member = EngineStatus::Member{.name = SampleData::memberName(), .email = u"ada@acme.example"_s},
        .self = EngineStatus::Device{.name = SampleData::deviceName(), .dnsName = SampleData::deviceName() + u'.' + domain,
                                     .address = u"100.64.255.1"_s, .os = u"linux"_s, .online = true},
    };
    status.devices.reserve(count);
    status.services.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = roles[i % 5] + u'-' + QString::number(i).rightJustified(5, u'0');
        EngineStatus::Device device{.name = name, .dnsName = name + u'.' + domain, .address = address(i),
                                    .os = oses[i % 5], .online = i % 7 != 0};
        if (device.online)
            device.connection = i % 3 == 0 ? EngineStatus::Connection::relayed : EngineStatus::Connection::direct;
        status.devices.append(device);

        const QString app = apps[i % 5] + u'-' + QString::number(i);
        EngineStatus::Service service{.name = app, .dnsName = app + u'.' + domain, .address = address(i),
                                      .kind = i % 4 == 3 ? u"tcp"_s : u"web"_s};
        if (service.kind == u"web")
            service.url = u"https://"_s + service.dnsName + u"/"_s;
        status.services.append(service);
    }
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
    } else {
        device.connection = device.connection == EngineStatus::Connection::direct ? EngineStatus::Connection::relayed
                                                                                  : EngineStatus::Connection::direct;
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

    void publish(EngineStatus status) { model->publishStatus(std::move(status)); }

    // The next frame: polish (the list lays out and creates the rows in sight), sync and draw.
    void frame()
    {
        QImage image = window->grabWindow();
        benchmark::DoNotOptimize(image);
    }

    int rowCount() const { return panel->rows()->rowCount(); }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<PanelViewModel> panel;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickRenderControl> control;
    std::unique_ptr<QQuickWindow> window;
};

// Decoded documents to hand over, alternating between the Network before and after the change.
// Each refresh gets a document decoded on its own and held by nobody else, as a real one is: no
// text is shared with the status the model already holds (shared texts compare in no time), and
// the document a refresh supersedes is really freed (a shared one would cost nothing to drop).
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
    EngineStatus next() { return EngineStatus::fromJson(m_json[m_next++ % 2]); }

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
//   thread   this thread's CPU time (the superseded document is freed on a worker, not counted);
//   process  the whole process's CPU time, the worker's freeing of the superseded document
//            included (the refresh waits for it before the clock stops);
//   wall     the time on the wall until the frame is drawn (the freeing runs alongside).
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

void decode(benchmark::State &state)
{
    const QByteArray json = withOneChange(network(int(state.range(0))), false).toJson();
    for (auto _ : state) {
        EngineStatus status = EngineStatus::fromJson(json);
        benchmark::DoNotOptimize(status);
    }
}

enum class Part { model, frame, total };

void refresh(benchmark::State &state, Part part, bool goesOffline, Clock clock = Clock::thread)
{
    Refreshes refreshes(int(state.range(0)), goesOffline);
    PanelRig rig(refreshes.first());
    QThreadPool &workers = *QThreadPool::globalInstance();
    for (auto _ : state) {
        state.PauseTiming();
        EngineStatus status = refreshes.next();
        workers.waitForDone(); // nothing of the last refresh left running
        state.ResumeTiming(); // nothing of the last refresh left running
        const double start = now(clock);
        if (part != Part::frame)
            rig.publish(std::move(status));
        const double published = now(clock);
        if (part == Part::frame)
            rig.publish(std::move(status));
        const double frameStart = now(clock);
        if (part != Part::model)
            rig.frame();
        if (clock == Clock::process)
            workers.waitForDone();
        const double end = now(clock);
        state.SetIterationTime(part == Part::frame ? end - frameStart : (published - start) + (end - frameStart));
    }
    state.counters["rows"] = double(rig.rowCount());
}

void partCompare(benchmark::State &state)
{
    Refreshes refreshes(int(state.range(0)), false);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<EngineStatus> a = refreshes.next();
        std::optional<EngineStatus> b = refreshes.next();
        state.ResumeTiming();
        const double start = threadSeconds();
        StatusEquality::Differences found = StatusEquality::differences(a, b);
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(threadSeconds() - start);
    }
}

void partFree(benchmark::State &state)
{
    const EngineStatus base = network(int(state.range(0)));
    const QByteArray json = base.toJson();
    for (auto _ : state) {
        auto status = std::make_unique<EngineStatus>(EngineStatus::fromJson(json));
        const double start = threadSeconds();
        status.reset();
        state.SetIterationTime(threadSeconds() - start);
    }
}

void partRows(benchmark::State &state)
{
    Refreshes refreshes(int(state.range(0)), false);
    NetworkRows rows;
    rows.setStatus(refreshes.first(), false);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<EngineStatus> status = refreshes.next();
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

BENCHMARK(partCompare)->Name("part/compare")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(partFree)->Name("part/free")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(partRows)->Name("part/rows")->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(decode)->Name("decode")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, model, Part::model, false)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, frame, Part::frame, false)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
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
