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
// rows of its Services move.
//
// Run (release build, no display needed):
//   cmake --preset release && cmake --build build/release --target bench_panel_refresh
//   build/release/bench/bench_panel_refresh
#include "defaults/Defaults.h"
#include "model/AppModel.h"
#include "panel/NetworkRows.h"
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
#include <QQuickWindow>
#include <QScreen>
#include <benchmark/benchmark.h>
#include <chrono>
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

// The Network with one Device changed: the one in the middle of the list (online) is now reached
// the other way, or has gone offline.
EngineStatus withOneChange(EngineStatus status, bool goesOffline)
{
    int middle = int(status.devices.size()) / 2;
    if (!status.devices[middle].online)
        ++middle;
    EngineStatus::Device &device = status.devices[middle];
    if (goesOffline) {
        device.online = false;
        device.connection.reset();
    } else {
        device.connection = device.connection == EngineStatus::Connection::direct ? EngineStatus::Connection::relayed
                                                                                  : EngineStatus::Connection::direct;
    }
    return status;
}

// The rows in the panel's scroll area (320 by 360 points), each kind of row drawn by its row-kit
// component. It stands for the panel's list of Devices and Services.
const QByteArray panelList = R"(
import QtQuick
import Brellow.Ui

ListView {
    id: list
    required property var rows
    width: 320
    height: 360
    clip: true
    model: rows
    delegate: Loader {
        id: slot
        required property string kind
        required property string title
        required property string detail
        required property string address
        required property string os
        required property bool online
        required property string connection
        required property string openUrl
        required property bool offline
        required property bool copied
        width: ListView.view.width
        sourceComponent: kind === "header" ? header : kind === "empty" ? empty
            : kind === "device" ? device : kind === "service" ? service : showAll

        Component { id: header; SectionHeader { title: slot.title; detail: slot.detail } }
        Component { id: empty; EmptyLine { text: slot.title } }
        Component {
            id: device
            DeviceRow {
                name: slot.title; address: slot.address; os: slot.os; online: slot.online
                connection: slot.connection; copied: slot.copied
            }
        }
        Component {
            id: service
            ServiceRow {
                name: slot.title; address: slot.address; openUrl: slot.openUrl; offline: slot.offline
                copied: slot.copied
            }
        }
        Component { id: showAll; ShowAllRow { title: slot.title } }
    }
}
)";

// The model over parts that touch nothing outside the process, the partner's Account active and
// connected, and the panel's list drawn offscreen through a render control.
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

        // What the panel's view model does with a new status.
        QObject::connect(model.get(), &AppModel::engineChanged, &rows,
                         [this] { rows.setStatus(model->engine(), model->consoleURL().has_value()); });

        registerUiModule(engine);
        control = std::make_unique<QQuickRenderControl>();
        window = std::make_unique<QQuickWindow>(control.get());
        window->setScreen(QGuiApplication::primaryScreen());
        QQmlComponent component(&engine);
        component.setData(panelList, QUrl(u"file:///bench/PanelList.qml"_s));
        list.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{u"rows"_s, QVariant::fromValue<QObject *>(&rows)}})));
        if (!list)
            qFatal("the panel's list does not load: %s", qPrintable(component.errorString()));
        list->setParentItem(window->contentItem());
        window->resize(320, 360);

        model->publishStatus(first);
        frame();
    }

    ~PanelRig()
    {
        list.reset();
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

    std::unique_ptr<AppModel> model;
    NetworkRows rows;
    QQmlEngine engine;
    std::unique_ptr<QQuickRenderControl> control;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> list;
};

// Decoded documents to hand over, alternating between the Network before and after the change.
// Each refresh gets a document decoded on its own, as a real one is, so that no text is shared
// with the status the model already holds (shared texts compare in no time).
class Refreshes
{
public:
    Refreshes(int count, bool goesOffline)
    {
        const EngineStatus before = network(count);
        const EngineStatus after = withOneChange(before, goesOffline);
        for (int copy = 0; copy < 2; ++copy) {
            m_documents.push_back(EngineStatus::fromJson(before.toJson()));
            m_documents.push_back(EngineStatus::fromJson(after.toJson()));
        }
    }

    const EngineStatus &first() const { return m_documents.back(); }
    EngineStatus next() { return m_documents[m_next++ % m_documents.size()]; }

private:
    std::vector<EngineStatus> m_documents;
    size_t m_next = 0;
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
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

void refresh(benchmark::State &state, Part part, bool goesOffline)
{
    Refreshes refreshes(int(state.range(0)), goesOffline);
    PanelRig rig(refreshes.first());
    for (auto _ : state) {
        EngineStatus status = refreshes.next(); // a copy of the decoded lists, not of their texts
        const Clock::time_point start = Clock::now();
        if (part != Part::frame)
            rig.publish(std::move(status));
        const Clock::time_point published = Clock::now();
        if (part == Part::frame)
            rig.publish(std::move(status));
        const Clock::time_point frameStart = Clock::now();
        if (part != Part::model)
            rig.frame();
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(part == Part::frame ? seconds(frameStart, end)
                                                   : seconds(start, published) + seconds(frameStart, end));
    }
    state.counters["rows"] = double(rig.rows.rowCount());
}

} // namespace

BENCHMARK(decode)->Name("decode")->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, model, Part::model, false)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, frame, Part::frame, false)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, total, Part::total, false)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, model_offline, Part::model, true)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refresh, total_offline, Part::total, true)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
