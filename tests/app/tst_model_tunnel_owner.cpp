// Whose tunnel runs, and one operation on the tunnel at a time, over the real parts: a sign-out
// whose tunnel will not stop, a connect that waits for the engine's privilege while its Account
// is signed out, start-up's reconnect after a replaced engine, and a tunnel that runs for no
// Account listed.
#include "FeedServer.h"
#include "ModelRigTools.h"
#include "accounts/AccountStore.h"
#include "model/ControlGuards.h"

#include "async/Sleep.h"

#include <QSignalSpy>
#include <QTest>

using namespace ModelRigTools;

namespace {

std::optional<Account> stored(ModelRig &rig, const QString &id)
{
    for (const Account &account : AccountStore(rig.keyring).load()) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

// Starts engine-sim received for this device that were not sign-out starts.
int connectStarts(const ModelRig &rig, const QString &deviceID)
{
    int count = 0;
    for (const QJsonObject &options : rig.starts()) {
        if (options.value(QStringLiteral("device_id")).toString() == deviceID && !options.contains(QStringLiteral("sign_out")))
            ++count;
    }
    return count;
}

// The running engine is replaced by one of an older version that runs the tunnel of `options`;
// true once its tunnel is connected.
bool olderEngineRuns(ModelRig &rig, const QJsonObject &options)
{
    if (!rig.engine.stopAll())
        return false;
    if (!rig.engine.start({QStringLiteral("--short-version"), QStringLiteral("0.9"), QStringLiteral("--bundle-version"), QStringLiteral("0")}))
        return false;
    const QJsonObject start{{QStringLiteral("op"), QStringLiteral("start")}, {QStringLiteral("options"), options}};
    if (rig.engine.request(start).value(QStringLiteral("ok")) != QJsonValue(true))
        return false;
    return QTest::qWaitFor([&] { return rig.engine.request({{"op", "sim"}}).value(QStringLiteral("status")).toInt() == 3; }, 5000);
}

Account account(const QString &id, bool ownState, const QString &device, const QString &network)
{
    Account a;
    a.id = id;
    a.ownState = ownState;
    a.deviceID = device;
    a.network = network;
    return a;
}

} // namespace

Q_DECLARE_METATYPE(ControlGuards::State)

class ModelTunnelOwnerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void ownerOfARunner_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("listed");
        // a: the default state, device d-a; b: its own state, device d-b; gone: signed out, own state.
        QTest::newRow("default state, its device") << "" << "d-a" << "a" << true;
        QTest::newRow("default state, no device named") << "" << "" << "a" << true;
        QTest::newRow("default state, another device") << "" << "d-x" << "" << false;
        QTest::newRow("own profile, its device") << "b" << "d-b" << "b" << true;
        QTest::newRow("own profile, another's device") << "b" << "d-a" << "" << false;
        QTest::newRow("signed out in this run") << "gone" << "d-g" << "gone" << false;
        QTest::newRow("unknown profile") << "zzz" << "d-z" << "" << false;
    }

    void ownerOfARunner()
    {
        QFETCH(QString, profile);
        QFETCH(QString, device);
        QFETCH(QString, owner);
        QFETCH(bool, listed);
        const QList<Account> accounts{account(QStringLiteral("a"), false, QStringLiteral("d-a"), QStringLiteral("A")),
                                      account(QStringLiteral("b"), true, QStringLiteral("d-b"), QStringLiteral("B"))};
        const QList<Account> signedOut{account(QStringLiteral("gone"), true, QStringLiteral("d-g"), QStringLiteral("G"))};
        const TunnelOwner found = TunnelOwner::of(TunnelRunner{profile, device}, accounts, signedOut);
        QCOMPARE(found.accountID, owner);
        QCOMPARE(found.listed, listed);
        QCOMPARE(TunnelOwner::of(std::nullopt, accounts, signedOut), TunnelOwner{});
    }

    // The one table the panel, the tray menu and the bus read.
    void guardsOfTheControls_data()
    {
        using C = ControlGuards::Control;
        QTest::addColumn<int>("control");
        QTest::addColumn<ControlGuards::State>("state");
        QTest::addColumn<QString>("refusal");
        const ControlGuards::State idle;
        const ControlGuards::State signingOut{.signingOut = true};
        const ControlGuards::State switching{.switching = true};
        const ControlGuards::State signingIn{.signingIn = true};
        const ControlGuards::State changing{.changingTunnel = true};
        const QString waitSignOut = QStringLiteral("Wait until the running sign-out has finished.");
        const QString waitSwitch = QStringLiteral("Wait until the running switch has finished.");
        const QString waitTunnel = QStringLiteral("Wait until the tunnel has finished connecting or disconnecting.");
        QTest::newRow("switch, idle") << int(C::switchNetwork) << idle << "";
        QTest::newRow("switch, signing out") << int(C::switchNetwork) << signingOut << waitSignOut;
        QTest::newRow("switch, switching") << int(C::switchNetwork) << switching << waitSwitch;
        QTest::newRow("switch, signing in") << int(C::switchNetwork) << signingIn << "";
        QTest::newRow("switch, tunnel changing") << int(C::switchNetwork) << changing << waitTunnel;
        QTest::newRow("sign out of another, tunnel changing") << int(C::signOutOfOther) << changing << "";
        QTest::newRow("sign out of another, switching") << int(C::signOutOfOther) << switching << waitSwitch;
        QTest::newRow("sign out of the active, switching") << int(C::signOutOfActive) << switching << "";
        QTest::newRow("sign out of the active, signing out") << int(C::signOutOfActive) << signingOut << waitSignOut;
        QTest::newRow("connect switch, tunnel changing") << int(C::connectSwitch) << changing << "";
        QTest::newRow("connect switch, switching") << int(C::connectSwitch) << switching << waitSwitch;
        QTest::newRow("add, signing in") << int(C::addNetwork) << signingIn << QStringLiteral("A sign-in is already under way.");
        QTest::newRow("add, tunnel changing") << int(C::addNetwork) << changing << "";
    }

    void guardsOfTheControls()
    {
        QFETCH(int, control);
        QFETCH(ControlGuards::State, state);
        QTEST(ControlGuards::refusal(ControlGuards::Control(control), state), "refusal");
    }

    void queueRunsOneAtATimeAndCancelsWhatWaits()
    {
        TunnelQueue queue;
        QStringList steps;
        const auto step = [&](QString name, int ms) {
            return [&steps, name, ms](CancelToken token) -> QCoro::Task<void> {
                steps << name + QStringLiteral(" begins");
                co_await cancellableSleep(std::chrono::milliseconds(ms), token);
                steps << name + QStringLiteral(" ends");
            };
        };
        queue.post(TunnelQueue::Kind::connect, QStringLiteral("a"), step(QStringLiteral("connect a"), 5000));
        queue.post(TunnelQueue::Kind::switchAccount, QStringLiteral("b"), step(QStringLiteral("switch b"), 50));
        queue.post(TunnelQueue::Kind::connect, QStringLiteral("b"), step(QStringLiteral("connect b"), 50));
        QCOMPARE(steps, QStringList{QStringLiteral("connect a begins")});
        QVERIFY(queue.holds(TunnelQueue::Kind::switchAccount));
        // The running connect of a is woken and ends; the queued one of b never runs.
        queue.cancel(TunnelQueue::Kind::connect);
        QVERIFY(!queue.holds(TunnelQueue::Kind::connect));
        QVERIFY(QTest::qWaitFor([&] { return queue.isIdle(); }, 3000));
        QCOMPARE(steps, (QStringList{QStringLiteral("connect a begins"), QStringLiteral("switch b begins"), QStringLiteral("switch b ends")}));
    }

    // A: the sign-out of the Account whose tunnel runs, on an engine that does not stop it when
    // asked. The tunnel must not run on for it, and another Account never takes its data.
    void signOutWhoseTunnelDoesNotStop()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        FeedServer feed;
        feed.serve(networkDocument({{true, QStringLiteral("direct")}}));
        trustPanels(rig, {panelURLOf(feed)});
        const Account a = storeAccount(rig, panelURLOf(feed), false, QStringLiteral("2026-01-01T00:00:00Z"));
        const Account b = storeAccount(rig, rig.panel.baseURL().toString(), true, QStringLiteral("2026-01-02T00:00:00Z"));
        rig.defaults->setString(QStringLiteral("activeAccount"), a.id);
        AppModel &model = rig.makeModel(2);
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000));
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
        TestSupport::await(model.refresh());
        QCOMPARE(stored(rig, a.id)->network, std::optional<QString>(QStringLiteral("icons.lk.internal")));
        const Account bBefore = *stored(rig, b.id);

        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("never_stop"), true}}}}));
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(a.id);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.activeID(), std::optional<QString>(b.id));
        // Its tunnel was ended with the engine that kept it up, before the Account went away.
        QVERIFY(model.tunnel().isStopped());
        QVERIFY(!model.isConnected());
        TestSupport::await(model.refresh());
        TestSupport::await(model.refresh());
        QCOMPARE(*stored(rig, b.id), bBefore);

        // Switching to the Account shown is a real switch: its own tunnel comes up.
        model.switchTo(b.id);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected() && model.queue().isIdle(); }, 20000));
        QCOMPARE(rig.starts().last().value(QStringLiteral("device_id")).toString(), b.deviceID);
        QCOMPARE(model.tunnelOwner()->accountID, b.id);
    }

    // B: a connect waiting for the engine's privilege, and its Account signed out meanwhile.
    void signOutCancelsAConnectThatWaitsForThePrivilege()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        const Account a = storeAccount(rig, rig.panel.baseURL().toString(), false, QStringLiteral("2026-01-01T00:00:00Z"));
        const Account b = storeAccount(rig, rig.panel.baseURL().toString(), true, QStringLiteral("2026-01-02T00:00:00Z"));
        rig.defaults->setString(QStringLiteral("activeAccount"), b.id);
        rig.engine.setSwitches({{"needs_approval", true}});
        AppModel &model = rig.makeModel(2);
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000));
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().extensionState().kind() == ExtensionState::Kind::needsApproval; }, 20000));
        QVERIFY(model.busy());
        // The sign-out stays possible while the connect waits, and the connect gives way to it.
        QVERIFY(ControlGuards::isEnabled(ControlGuards::Control::signOutOfActive, ControlGuards::stateOf(model)));
        QVERIFY(!ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, ControlGuards::stateOf(model)));

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(b.id);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.activeID(), std::optional<QString>(a.id));

        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("grant"), true}}));
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().extensionState().kind() == ExtensionState::Kind::ready; }, 10000));
        QTest::qWait(1500);
        QCOMPARE(connectStarts(rig, b.deviceID), 0);
        QVERIFY(model.tunnel().isStopped());
        QVERIFY(!model.isConnected());
        QVERIFY(model.queue().isIdle());
    }

    // C: start-up finds the tunnel of B on an engine of another version, which is replaced by one
    // that waits for its privilege; the user signs out of B meanwhile. Nobody is connected after.
    void startUpReconnectsOnlyTheAccountWhoseTunnelItWas()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        rig.approvalTimeout = 4;
        {
            AppModel &first = rig.makeModel(2);
            first.start();
            QVERIFY(rig.signIn());
            QVERIFY(rig.signIn());
        }
        const Account a = rig.model->accounts().at(0);
        const Account b = rig.model->accounts().at(1);
        QCOMPARE(rig.model->tunnelOwner()->accountID, b.id);
        const QJsonObject bOptions = rig.starts().last();
        rig.model.reset();

        // The running engine becomes one of an older version, still running B's tunnel.
        QVERIFY(olderEngineRuns(rig, bOptions));
        rig.engine.setSwitches({{"needs_approval", true}});
        const int aStarts = connectStarts(rig, a.deviceID);

        AppModel &model = rig.makeModel(2);
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().extensionState().kind() == ExtensionState::Kind::needsApproval; }, 20000));
        // The reattached tunnel was B's: B is the Account shown.
        QCOMPARE(model.activeID(), std::optional<QString>(b.id));
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(b.id);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.activeID(), std::optional<QString>(a.id));

        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("grant"), true}}));
        QTest::qWait(2000);
        QCOMPARE(connectStarts(rig, a.deviceID), aStarts);
        QVERIFY(!model.isConnected());
        QVERIFY(model.queue().isIdle());
    }

    // Start-up's replacement of an engine of another version is an operation of the queue: a
    // sign-out asked while the old engine is being ended and the bundled one launched waits for
    // it, and never talks to the engine that is going away.
    void signOutWaitsForStartUpsEngineReplacement()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        {
            AppModel &first = rig.makeModel(2);
            first.start();
            QVERIFY(rig.signIn());
            QVERIFY(rig.signIn());
        }
        const Account b = rig.model->accounts().at(1);
        const QJsonObject bOptions = rig.starts().last();
        rig.model.reset();

        QVERIFY(olderEngineRuns(rig, bOptions));
        // The bundled engine is slow to greet and lacks its privilege: the replacement takes a while.
        rig.engine.setSwitches({{"needs_approval", true}, {"hello_delay_ms", 1500}});
        const qsizetype messagesBefore = rig.engine.received().value(QStringLiteral("messages")).toArray().size();
        const int bStarts = connectStarts(rig, b.deviceID);

        AppModel &model = rig.makeModel(2);
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().extensionState().kind() == ExtensionState::Kind::installing; }, 20000));
        QCOMPARE(model.activeID(), std::optional<QString>(b.id));
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(b.id);
        QVERIFY(finished.wait(40000));
        // The replacement had ended before the sign-out began: no engine was asked to sign out.
        QCOMPARE(rig.engine.received().value(QStringLiteral("messages")).toArray().size(), messagesBefore);
        QCOMPARE(model.tunnel().extensionState().kind(), ExtensionState::Kind::needsApproval);
        QVERIFY(!stored(rig, b.id));
        QVERIFY(model.tunnel().isStopped());
        QCOMPARE(connectStarts(rig, b.deviceID), bStarts);
        QVERIFY(QTest::qWaitFor([&] { return model.queue().isIdle(); }, 5000));
    }

    // A stored Account that does not decode still takes its place: the next one gets an engine
    // state of its own, and the error line says one stored Network could not be read.
    void unreadableRecordKeepsItsPlace()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        const QString key = AccountStore::key(QStringLiteral("0b6f3c1e-94a2-4c57-9d0e-6a7f2b1c3d4e"));
        rig.keyring->write(key, QByteArrayLiteral("{\"id\": 7}"));
        AppModel &model = rig.makeModel(2);
        model.start();
        QCOMPARE(model.unreadableAccounts(), 1);
        QCOMPARE(model.errorLine(), QStringLiteral("One stored Network could not be read; it stays in the keyring as it is."));
        QVERIFY(rig.signIn());
        QCOMPARE(model.accounts().size(), 1);
        QVERIFY(model.accounts().first().ownState);
        QVERIFY(rig.keyring->read(key));
    }

    // A tunnel that runs for no Account listed says so, and Disconnect stops it.
    void tunnelOfNoListedAccountIsShownAndStopped()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &first = rig.makeModel(2);
        first.start();
        QVERIFY(rig.signIn());
        const QString title = first.accounts().first().title();
        // Gone from the keyring behind Brellow's back, its tunnel still up.
        KeyringTools::clear(*rig.keyring);
        AppModel &model = rig.makeModel(2);
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.strayTunnel().isEmpty(); }, 20000));
        QCOMPARE(model.strayTunnel(), QStringLiteral("The tunnel of another Network did not stop. Disconnect to stop it."));
        QVERIFY(!model.isConnected());
        QVERIFY(!title.isEmpty());

        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped() && model.queue().isIdle(); }, 20000));
        QCOMPARE(model.strayTunnel(), QString());
    }
};

QTEST_MAIN(ModelTunnelOwnerTest)
#include "tst_model_tunnel_owner.moc"
