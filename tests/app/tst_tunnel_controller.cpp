#include "BuildSettings.h"
#include "CoTest.h"
#include "EngineSim.h"
#include "LogCapture.h"
#include "PanelSim.h"
#include "async/Errors.h"
#include "engine/EngineStatus.h"
#include "platform/LinuxTunnelPlatform.h"
#include "tunnel/EngineMessage.h"
#include "tunnel/TunnelController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString engineIdentifier = QString::fromUtf8(BuildSettings::engineIdentifier);
const QString bundledVersion = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(BuildSettings::shortVersion),
                                                              QString::fromUtf8(BuildSettings::buildNumber));

// The real Linux platform, with a count of the activation requests submitted through it.
class CountingPlatform : public TunnelPlatform, private ExtensionActivation
{
public:
    explicit CountingPlatform(std::unique_ptr<LinuxTunnelPlatform> real)
        : m_real(std::move(real))
    {
    }
    TunnelPreferences &preferences() override { return m_real->preferences(); }
    TunnelSession *session(const TunnelConfiguration &configuration) override { return m_real->session(configuration); }
    ExtensionActivation &activation() override { return *this; }
    int submits = 0;

private:
    void submit(const QString &identifier, ActivationDelegate *delegate, QObject *lifetime) override
    {
        ++submits;
        m_real->activation().submit(identifier, delegate, lifetime);
    }
    std::unique_ptr<LinuxTunnelPlatform> m_real;
};

// One engine-sim (socket and state of its own) and one config folder per test.
struct Rig
{
    EngineSim sim;
    QTemporaryDir config;
    CountingPlatform *platform = nullptr;

    Rig() { sim.exportEnvironment(); }

    QString preferencesPath() const { return config.path() + QStringLiteral("/brellow/tunnel-configurations.json"); }

    // The bound of a start, shorter in the tests of a late answer.
    std::chrono::milliseconds startTimeout = EngineSettings().startTimeout;

    std::unique_ptr<TunnelController> controller(const QString &executable = EngineSim::executable())
    {
        EngineSettings settings{engineIdentifier, executable, sim.socketPath()};
        settings.startTimeout = startTimeout;
        auto real = std::make_unique<LinuxTunnelPlatform>(settings, preferencesPath());
        auto counting = std::make_unique<CountingPlatform>(std::move(real));
        platform = counting.get();
        return std::make_unique<TunnelController>(std::move(counting));
    }
};

StartOptions options(const QString &panelURL = QStringLiteral("https://panel.brellow.app"))
{
    return {{QStringLiteral("panel_url"), panelURL},
            {QStringLiteral("device_id"), QStringLiteral("device-1")},
            {QStringLiteral("device_token"), QStringLiteral("token-1")},
            {QStringLiteral("profiles"), QString()}};
}

using TestSupport::Outcome;
using TestSupport::failureOf;

std::optional<TunnelError> tunnelError(const Outcome &outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const TunnelError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

void record(TunnelController &controller, QList<VPNStatus> &statuses)
{
    QObject::connect(&controller, &TunnelController::statusChanged, &controller,
                     [&statuses](VPNStatus status) { statuses.append(status); });
}

} // namespace

class TunnelControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void startConnectsAndTheTunnelOutlivesTheController()
    {
        Rig rig;
        auto controller = rig.controller();
        TestSupport::await(controller->loadConfiguration());
        QCOMPARE(controller->status(), VPNStatus::invalid);
        QVERIFY(!controller->hasConfiguration());

        QList<VPNStatus> statuses;
        record(*controller, statuses);
        QVERIFY(!tunnelError(TestSupport::await(failureOf(controller->start(options())))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        QCOMPARE(statuses, (QList<VPNStatus>{VPNStatus::disconnected, VPNStatus::connecting, VPNStatus::connected}));

        // The engine was started detached, in a session of its own.
        const QList<qint64> pids = rig.sim.runningPids();
        QCOMPARE(pids.size(), 1);
        QVERIFY(::getsid(pid_t(pids.first())) != ::getsid(0));

        controller.reset();
        QTest::qWait(100);
        QCOMPARE(rig.sim.runningPids(), pids);
        QCOMPARE(rig.sim.request({{"op", "sim"}}).value("status").toInt(), int(VPNStatus::connected));

        // The next run attaches: its status is the engine's right after loading.
        auto next = rig.controller();
        TestSupport::await(next->loadConfiguration());
        QVERIFY(next->hasConfiguration());
        QCOMPARE(next->status(), VPNStatus::connected);

        statuses.clear();
        record(*next, statuses);
        TestSupport::await(next->stop(15));
        QVERIFY(next->isStopped());
        QCOMPARE(statuses, (QList<VPNStatus>{VPNStatus::disconnecting, VPNStatus::disconnected}));
    }

    void concurrentActivationsShareOneRequest_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("engine present") << true;
        QTest::newRow("engine missing") << false;
    }

    void concurrentActivationsShareOneRequest()
    {
        QFETCH(bool, installed);
        Rig rig;
        const QString missing = rig.config.path() + QStringLiteral("/no-engine-here");
        auto controller = rig.controller(installed ? EngineSim::executable() : missing);

        std::optional<Outcome> firstOutcome;
        std::optional<Outcome> secondOutcome;
        auto activate = [&](std::optional<Outcome> &outcome) -> QCoro::Task<void> {
            outcome = co_await failureOf(controller->activateExtension());
        };
        auto first = activate(firstOutcome);
        auto second = activate(secondOutcome);
        QTRY_VERIFY_WITH_TIMEOUT(firstOutcome && secondOutcome, 15000);
        QCOMPARE(rig.platform->submits, 1);

        if (installed) {
            QVERIFY(!*firstOutcome);
            QVERIFY(!*secondOutcome);
            QCOMPARE(controller->extensionState(), ExtensionState::ready());
            // Once ready, a start asks for no further activation.
            QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
            QCOMPARE(rig.platform->submits, 1);
        } else {
            const auto a = tunnelError(*firstOutcome);
            const auto b = tunnelError(*secondOutcome);
            QVERIFY(a && b);
            QCOMPARE(a->domain(), TunnelError::Domain::systemExtension);
            QCOMPARE(b->description(), a->description());
            QVERIFY2(a->description().contains(missing), qPrintable(a->description()));
            QCOMPARE(controller->extensionState(), ExtensionState::failed(a->description()));
        }
    }

    void approvalThenGrantLetsTheWaitingStartProceed()
    {
        Rig rig;
        rig.sim.setSwitches({{"needs_approval", true}});
        auto controller = rig.controller();
        QList<ExtensionState> states;
        connect(controller.get(), &TunnelController::extensionStateChanged, this,
                [&states](const ExtensionState &state) { states.append(state); });

        std::optional<Outcome> outcome;
        auto starting = [&]() -> QCoro::Task<void> { outcome = co_await failureOf(controller->start(options())); };
        auto task = starting();
        QTRY_COMPARE(controller->extensionState(), ExtensionState::needsApproval());
        QTest::qWait(300);
        QVERIFY(!outcome);
        QVERIFY(controller->status() != VPNStatus::connected);

        QVERIFY(rig.sim.control({{"grant", true}}));
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!*outcome);
        QCOMPARE(states, (QList<ExtensionState>{ExtensionState::installing(), ExtensionState::needsApproval(), ExtensionState::ready()}));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        QCOMPARE(rig.platform->submits, 1);
    }

    void failedActivationIsSubmittedAgainByTheNextStart()
    {
        Rig rig;
        // A copy of the engine that cannot be run yet.
        const QString engine = rig.config.path() + QStringLiteral("/bin/engine-sim");
        QVERIFY(QDir().mkpath(rig.config.path() + QStringLiteral("/bin")));
        QVERIFY(QFile::copy(EngineSim::executable(), engine));
        QVERIFY(QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        auto controller = rig.controller(engine);
        QList<ExtensionState> states;
        connect(controller.get(), &TunnelController::extensionStateChanged, this,
                [&states](const ExtensionState &state) { states.append(state); });

        const auto error = tunnelError(TestSupport::await(failureOf(controller->start(options()))));
        QVERIFY(error);
        QCOMPARE(error->domain(), TunnelError::Domain::systemExtension);
        QCOMPARE(controller->extensionState(), ExtensionState::failed(error->description()));
        QVERIFY(!controller->hasConfiguration()); // nothing saved after a failed activation

        QVERIFY(QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QCOMPARE(rig.platform->submits, 2);
        QCOMPARE(states, (QList<ExtensionState>{ExtensionState::installing(), ExtensionState::failed(error->description()),
                                                ExtensionState::installing(), ExtensionState::ready()}));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
    }

    void runningEngineOfAnotherVersionIsReplaced_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("bundleVersion");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("logLine");
        const QString line = QStringLiteral("app.brellow.Brellow.extension|%1|replacing extension %2 with %3 (%4)").arg(int(QtInfoMsg));
        QTest::newRow("older engine runs") << "0.9" << "3" << 1 << line.arg(QStringLiteral("0.9 (3)"), bundledVersion, QStringLiteral("newer"));
        QTest::newRow("newer engine runs") << "99.0" << "1" << 1 << line.arg(QStringLiteral("99.0 (1)"), bundledVersion, QStringLiteral("older"));
        QTest::newRow("engine of another protocol runs")
            << QString() << QString() << 2 << line.arg(bundledVersion, bundledVersion, QStringLiteral("older"));
        QTest::newRow("same version: attached, kept") << QString() << QString() << 1 << QString();
    }

    void runningEngineOfAnotherVersionIsReplaced()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, bundleVersion);
        QFETCH(int, protocol);
        QFETCH(QString, logLine);
        Rig rig;
        QStringList arguments{QStringLiteral("--protocol"), QString::number(protocol)};
        if (!shortVersion.isEmpty())
            arguments << QStringLiteral("--short-version") << shortVersion << QStringLiteral("--bundle-version") << bundleVersion;
        QVERIFY(rig.sim.start(arguments));
        const QList<qint64> before = rig.sim.runningPids();
        QCOMPARE(before.size(), 1);

        LogCapture log;
        auto controller = rig.controller();
        const bool replaced = TestSupport::await(controller->activateBundledExtension());
        QCOMPARE(controller->extensionState(), ExtensionState::ready());
        const QStringList extensionLines = log.lines.filter(QStringLiteral("app.brellow.Brellow.extension|"));

        const QJsonObject hello = rig.sim.request({{"op", "hello"}});
        QCOMPARE(QStringLiteral("%1 (%2)").arg(hello.value("short_version").toString(), hello.value("bundle_version").toString()),
                 bundledVersion);
        QCOMPARE(hello.value("protocol"), QJsonValue(1));
        if (logLine.isEmpty()) {
            QVERIFY(!replaced);
            QVERIFY(extensionLines.isEmpty());
            QCOMPARE(rig.sim.runningPids(), before);
        } else {
            QVERIFY(replaced);
            QCOMPARE(extensionLines, QStringList{logLine});
            const QList<qint64> after = rig.sim.runningPids();
            QCOMPARE(after.size(), 1);
            QVERIFY(!before.contains(after.first()));
        }
    }

    void failedStartUpActivationIsLoggedAndGivesFalse()
    {
        Rig rig;
        LogCapture log;
        auto controller = rig.controller(rig.config.path() + QStringLiteral("/missing-engine"));
        QVERIFY(!TestSupport::await(controller->activateBundledExtension()));
        QCOMPARE(controller->extensionState().kind(), ExtensionState::Kind::failed);
        const QString expected = QStringLiteral("app.brellow.Brellow.extension|%1|activating the bundled extension failed: %2")
                                     .arg(int(QtCriticalMsg))
                                     .arg(controller->extensionState().text());
        QCOMPARE(log.lines.filter(QStringLiteral("app.brellow.Brellow.extension|")), QStringList{expected});
    }

    void startedTunnelCountsAsRunningUntilTheEngineSaysOtherwise_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("sign-out start is waited for") << true;
        QTest::newRow("stop right after a start") << false;
    }

    void startedTunnelCountsAsRunningUntilTheEngineSaysOtherwise()
    {
        QFETCH(bool, signOut);
        Rig rig;
        // The engine reports its status changes well after it answered the start.
        rig.sim.setSwitches({{"status_event_delay_ms", 1500}});
        auto controller = rig.controller();
        StartOptions startOptions = options();
        if (signOut)
            startOptions.insert(QStringLiteral("sign_out"), QStringLiteral("1"));
        QVERIFY(!TestSupport::await(failureOf(controller->start(startOptions))));
        QCOMPARE(controller->status(), VPNStatus::connecting);
        QVERIFY(!controller->isStopped());

        // What callers do right after: wait for the engine's own stop after a sign-out, or stop it.
        if (signOut)
            TestSupport::await(controller->waitUntilStopped(15));
        else
            TestSupport::await(controller->stop(15));
        QVERIFY(controller->isStopped());
        QCOMPARE(rig.sim.request({{"op", "sim"}}).value("status").toInt(), int(VPNStatus::disconnected));
        QCOMPARE(rig.sim.count(QStringLiteral("stop")), signOut ? 0 : 1);
        if (signOut)
            QVERIFY(rig.sim.logText().contains(QStringLiteral("status 5")));
    }

    void startAnsweredAfterTheBoundIsStopped()
    {
        Rig rig;
        rig.startTimeout = 500ms;
        rig.sim.setSwitches({{"start_answer_delay_ms", 1500}});
        auto controller = rig.controller();
        LogCapture log;
        const auto error = tunnelError(TestSupport::await(failureOf(controller->start(options()))));
        QVERIFY(error);
        QCOMPARE(error->description(), QStringLiteral("The tunnel engine did not answer the start request in time."));

        // The engine takes the start up after all: the tunnel comes up and is stopped again, so
        // that it never runs with options whose start was reported as failed.
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.received().value("starts").toArray().size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.request({{"op", "sim"}}).value("status").toInt(), int(VPNStatus::disconnected), 5000);
        QCOMPARE(rig.sim.count(QStringLiteral("stop")), 1);
        QTRY_VERIFY(controller->isStopped());
        QVERIFY(!log.lines.filter(QStringLiteral("accepted a start after it had been given up on")).isEmpty());
    }

    void stopOnAnEngineThatNeverStopsEndsAtTheBound()
    {
        Rig rig;
        rig.sim.setSwitches({{"never_stop", true}});
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);

        QElapsedTimer clock;
        clock.start();
        TestSupport::await(controller->stop(1.0));
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!controller->isStopped());
        QCOMPARE(controller->status(), VPNStatus::connected);
        QCOMPARE(rig.sim.count(QStringLiteral("stop")), 1);
    }

    void stopAndSendOnAStoppedTunnelAskNothing()
    {
        Rig rig;
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        TestSupport::await(controller->stop(15));
        QVERIFY(controller->isStopped());
        const QJsonObject before = rig.sim.counts();

        auto stopping = controller->stop(15);
        QVERIFY(stopping.isReady()); // returned at once, without waiting
        auto sending = controller->send(EngineMessage::status());
        QVERIFY(sending.isReady());
        QCOMPARE(TestSupport::await(std::move(sending)), std::optional<QByteArray>());
        QCOMPARE(rig.sim.counts().value("stop"), before.value("stop"));
        QCOMPARE(rig.sim.counts().value("message"), before.value("message"));
    }

    void engineCrashWithAMessageInFlight()
    {
        Rig rig;
        rig.sim.setSwitches({{"crash_on", "status"}});
        QVERIFY(rig.sim.start());
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);

        QCOMPARE(TestSupport::await(controller->send(EngineMessage::status())), std::optional<QByteArray>());
        QCOMPARE(controller->status(), VPNStatus::disconnected);
        QVERIFY(rig.sim.waitUntilGone(2000));

        // The engine comes back; the link finds it again and the controller works.
        rig.sim.setSwitches({});
        QVERIFY(rig.sim.start());
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        const auto reply = TestSupport::await(controller->send(EngineMessage::status()));
        QVERIFY(reply);
        const auto status = EngineStatus::tryFromJson(*reply);
        QVERIFY(status);
        QVERIFY(status->isRunning());
    }

    void repliesComeBackAsTheEngineSentThem_data()
    {
        QTest::addColumn<QJsonObject>("switches");
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<std::optional<QByteArray>>("reply");
        QTest::newRow("sign_out confirmed") << QJsonObject() << EngineMessage::signOut() << std::optional<QByteArray>("{\"ok\":true}");
        QTest::newRow("sign_out with text ok")
            << QJsonObject{{"sign_out_reply", "{\"ok\":\"true\"}"}} << EngineMessage::signOut() << std::optional<QByteArray>("{\"ok\":\"true\"}");
        QTest::newRow("sign_out empty reply")
            << QJsonObject{{"sign_out_reply", ""}} << EngineMessage::signOut() << std::optional<QByteArray>(QByteArray());
        QTest::newRow("token: no reply") << QJsonObject() << EngineMessage::token("https://panel.brellow.app", "d", "t")
                                         << std::optional<QByteArray>();
        QTest::newRow("allow_incoming: no reply") << QJsonObject() << EngineMessage::allowIncoming(true) << std::optional<QByteArray>();
        QTest::newRow("slow reply still arrives")
            << QJsonObject{{"reply_delay_ms", 600}} << EngineMessage::signOut() << std::optional<QByteArray>("{\"ok\":true}");
    }

    void repliesComeBackAsTheEngineSentThem()
    {
        QFETCH(QJsonObject, switches);
        QFETCH(QJsonObject, message);
        QFETCH(std::optional<QByteArray>, reply);
        Rig rig;
        rig.sim.setSwitches(switches);
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        QCOMPARE(TestSupport::await(controller->send(message)), reply);
        QCOMPARE(rig.sim.received().value("messages").toArray().last().toObject(), message);
    }

    void statusDocumentShowsThePanelsNetwork()
    {
        PanelSim panel;
        QVERIFY2(panel.start(), qPrintable(panel.errorString()));
        const auto network = panel.network();
        QVERIFY(network);
        Rig rig;
        auto controller = rig.controller();
        StartOptions startOptions = options(panel.baseURL().toString());
        startOptions.insert(QStringLiteral("hostname"), QStringLiteral("studio-desk"));
        QVERIFY(!TestSupport::await(failureOf(controller->start(startOptions))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        TestSupport::await(controller->send(EngineMessage::allowIncoming(true)));

        const auto reply = TestSupport::await(controller->send(EngineMessage::status()));
        QVERIFY(reply);
        const auto status = EngineStatus::tryFromJson(*reply);
        QVERIFY(status);
        QVERIFY(status->isRunning());
        QVERIFY(status->signedIn);
        QVERIFY(status->allowIncoming);
        QVERIFY(status->devices.size() > 0);
        QCOMPARE(status->devices.size(), network->value("devices").toArray().size());
        QCOMPARE(status->devices.first().name, network->value("devices").toArray().first().toObject().value("name").toString());
        QVERIFY(status->self);
        QCOMPARE(status->self->name, QStringLiteral("studio-desk"));
    }

    void garbageStatusIsHandedOnUndecoded()
    {
        Rig rig;
        rig.sim.setSwitches({{"garbage_status", true}});
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        const auto reply = TestSupport::await(controller->send(EngineMessage::status()));
        QVERIFY(reply && !reply->isEmpty());
        QVERIFY(!EngineStatus::tryFromJson(*reply));
        QCOMPARE(controller->status(), VPNStatus::connected);
    }

    void refusedStartFailsWithTheEnginesText()
    {
        Rig rig;
        rig.sim.setSwitches({{"refuse_start", "no tunnels today"}});
        auto controller = rig.controller();
        const auto error = tunnelError(TestSupport::await(failureOf(controller->start(options()))));
        QVERIFY(error);
        QCOMPARE(error->domain(), TunnelError::Domain::vpn);
        QCOMPARE(error->description(), QStringLiteral("no tunnels today"));
        QCOMPARE(controller->status(), VPNStatus::disconnected);
    }

    void serverAddressComesFromThePanelURL_data()
    {
        QTest::addColumn<std::optional<QString>>("panelURL");
        QTest::addColumn<QString>("serverAddress");
        QTest::newRow("host") << std::optional<QString>("https://panel.brellow.app") << "panel.brellow.app";
        QTest::newRow("host with port and path") << std::optional<QString>("https://p.example:8443/x") << "p.example";
        QTest::newRow("no host") << std::optional<QString>("file:///tmp/x") << "brellow";
        QTest::newRow("not a URL") << std::optional<QString>("http://[::1") << "brellow";
        QTest::newRow("empty") << std::optional<QString>("") << "brellow";
        QTest::newRow("missing") << std::optional<QString>() << "brellow";
    }

    void serverAddressComesFromThePanelURL()
    {
        QFETCH(std::optional<QString>, panelURL);
        QFETCH(QString, serverAddress);
        StartOptions startOptions = options();
        startOptions.remove(QStringLiteral("panel_url"));
        if (panelURL)
            startOptions.insert(QStringLiteral("panel_url"), *panelURL);
        QCOMPARE(TunnelController::serverAddress(startOptions), serverAddress);
    }

    void startSavesTheConfiguration()
    {
        Rig rig;
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options(QStringLiteral("https://p.example/"))))));
        QVERIFY(controller->hasConfiguration());
        const TunnelConfiguration saved = *controller->manager();
        QCOMPARE(saved.serverAddress, QStringLiteral("p.example"));
        QCOMPARE(saved.providerBundleIdentifier, engineIdentifier);
        QVERIFY(saved.isTunnelProvider());
        QVERIFY(!saved.includeAllNetworks);
        QVERIFY(saved.excludeLocalNetworks);
        QCOMPARE(saved.localizedDescription, QStringLiteral("Brellow"));
        QVERIFY(saved.enabled);

        // It is what the next run loads; the file is private.
        auto next = rig.controller();
        TestSupport::await(next->loadConfiguration());
        QCOMPARE(next->manager(), controller->manager());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(rig.preferencesPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void removeConfigurationLeavesNoConfiguration()
    {
        Rig rig;
        auto controller = rig.controller();
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QTRY_COMPARE(controller->status(), VPNStatus::connected);
        TestSupport::await(controller->removeConfiguration());
        QCOMPARE(controller->status(), VPNStatus::invalid);
        QVERIFY(controller->isStopped());
        QVERIFY(!controller->hasConfiguration());
        QTRY_COMPARE(rig.sim.request({{"op", "sim"}}).value("status").toInt(), int(VPNStatus::disconnected));

        auto next = rig.controller();
        TestSupport::await(next->loadConfiguration());
        QVERIFY(!next->hasConfiguration());
        QCOMPARE(next->status(), VPNStatus::invalid);
    }

    void damagedConfigurationIsSetAsideNotLost()
    {
        Rig rig;
        QVERIFY(QDir().mkpath(QFileInfo(rig.preferencesPath()).absolutePath()));
        QFile file(rig.preferencesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ this is not json");
        file.close();

        auto controller = rig.controller();
        TestSupport::await(controller->loadConfiguration());
        QVERIFY(!controller->hasConfiguration());
        QVERIFY(!TestSupport::await(failureOf(controller->start(options()))));
        QFile aside(rig.preferencesPath() + QStringLiteral(".damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ this is not json"));
    }
};

QTEST_GUILESS_MAIN(TunnelControllerTest)
#include "tst_tunnel_controller.moc"
