// The model's start-up and status side over the real parts (panel-sim, engine-sim, the
// keyring): the usage events its status handler sends as the tunnel really moves, the status
// refresh that follows the incoming-connections switch, a refresh keeping the entries that did
// not change, the status asked once per connection with no view open, and a saved active
// Account that names no Account.
#include "ModelRigTools.h"

#include "CoTest.h"

#include <QSignalSpy>
#include <QTest>

using namespace ModelRigTools;

class ModelStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // What reaches the collector as the tunnel moves: one "connected" for each time the tunnel
    // comes up, "disconnected" only for the step from connected straight to disconnected (an
    // engine that dies), none for a tunnel switched off through disconnecting.
    void usageEventsSentAsTheTunnelMoves()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        collectUsage(rig);
        const auto stopCollecting = qScopeGuard([] { qunsetenv("BRELLOW_ANALYTICS_URL"); });
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return usageEvents(rig).size() == 1; }, 10000));
        QCOMPARE(usageEvents(rig), QStringList{QStringLiteral("app_opened")});

        QVERIFY(rig.signIn());
        const QStringList signedIn{QStringLiteral("app_opened"), QStringLiteral("signed_in"), QStringLiteral("connected")};
        QVERIFY2(QTest::qWaitFor([&] { return usageEvents(rig).size() >= 3; }, 10000), qPrintable(usageEvents(rig).join(u',')));
        QCOMPARE(usageEvents(rig), signedIn);

        // Switched off: connected, disconnecting, disconnected. The next connect's event comes
        // after anything this step sent.
        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
        QVERIFY2(QTest::qWaitFor([&] { return usageEvents(rig).size() >= 4; }, 10000), qPrintable(usageEvents(rig).join(u',')));
        QCOMPARE(usageEvents(rig), signedIn + QStringList{QStringLiteral("connected")});

        // The engine dies while connected.
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("crash_on"), QStringLiteral("status")}}}}));
        TestSupport::await(model.refresh());
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
        QVERIFY2(QTest::qWaitFor([&] { return usageEvents(rig).size() >= 5; }, 10000), qPrintable(usageEvents(rig).join(u',')));
        QCOMPARE(usageEvents(rig), signedIn + (QStringList{QStringLiteral("connected"), QStringLiteral("disconnected")}));
    }

    // The incoming-connections switch: the message goes to the engine and a status refresh
    // follows at once, so the published status shows the new setting without the status loop.
    void allowIncomingIsFollowedByARefresh()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        TestSupport::await(model.refresh());
        QVERIFY(model.engine());
        QVERIFY(!model.engine()->allowIncoming);
        QVERIFY(!model.isPolling());

        for (const bool allow : {true, false}) {
            const int statusRequests = rig.messageCommands().count(QStringLiteral("status"));
            model.setAllowIncoming(allow);
            QVERIFY(QTest::qWaitFor([&] { return model.engine() && model.engine()->allowIncoming == allow; }, 10000));
            const QJsonArray messages = rig.engine.received().value(QStringLiteral("messages")).toArray();
            QVERIFY(messages.size() >= 2);
            const QJsonObject message = messages.at(messages.size() - 2).toObject();
            QCOMPARE(message.value(QStringLiteral("cmd")).toString(), QStringLiteral("allow_incoming"));
            QCOMPARE(message.value(QStringLiteral("allow")), QJsonValue(allow));
            QCOMPARE(messages.last().toObject().value(QStringLiteral("cmd")).toString(), QStringLiteral("status"));
            QCOMPARE(rig.messageCommands().count(QStringLiteral("status")), statusRequests + 1);
        }
    }

    // A refresh decodes the engine's answer against the status the model holds: the Devices and
    // Services that did not change are the very ones it held (their texts shared, so that
    // dropping the superseded status frees none of them), and a list in which nothing changed is
    // the very list it held.
    void refreshKeepsTheUnchangedEntries()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        TestSupport::await(model.refresh());
        QVERIFY(model.engine());
        const EngineStatus before = *model.engine();
        QVERIFY(!before.devices.isEmpty());
        QVERIFY(!before.services.isEmpty());

        const int statusRequests = rig.messageCommands().count(QStringLiteral("status"));
        TestSupport::await(model.refresh());
        QCOMPARE(rig.messageCommands().count(QStringLiteral("status")), statusRequests + 1);
        QVERIFY(model.engine());
        const EngineStatus &after = *model.engine();
        QVERIFY(after == before);
        QCOMPARE(after.devices.constData(), before.devices.constData());
        QCOMPARE(after.services.constData(), before.services.constData());
    }

    // "activeAccount" saved by an earlier run names an Account that is gone: the first Account
    // is active (and is the one a connect starts), and the saved value stays until a switch.
    // With no view open nothing polls, yet the Network's name, this computer's address and the
    // Devices are known once the tunnel is up (the tooltip and the bus show them): the status is
    // asked once for each connection.
    void statusAskedOnceForEachConnection()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(!model.isPolling());
        const auto statusRequests = [&] { return rig.messageCommands().count(QStringLiteral("status")); };
        QVERIFY(QTest::qWaitFor([&] { return model.engine().has_value(); }, 5000));
        QVERIFY(model.activeAccount()->network);
        QVERIFY(model.activeAccount()->address);
        QCOMPARE(model.activeAccount()->title(), *model.activeAccount()->network);
        QTest::qWait(1000);
        QCOMPARE(statusRequests(), 1);

        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped() && model.queue().isIdle(); }, 10000));
        QVERIFY(!model.engine());
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.engine().has_value(); }, 10000));
        QTest::qWait(1000);
        QCOMPARE(statusRequests(), 2);
    }

    void savedActiveAccountThatNamesNoAccount()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        const QString panel = rig.panel.baseURL().toString();
        const Account first = storeAccount(rig, panel, false, QStringLiteral("2024-01-01T00:00:00Z"));
        const Account second = storeAccount(rig, panel, true, QStringLiteral("2024-02-01T00:00:00Z"));
        const QString gone = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        rig.defaults->setString(QStringLiteral("activeAccount"), gone);

        AppModel &model = rig.makeModel();
        model.start();
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(model.activeID(), std::optional<QString>(first.id));
        QCOMPARE(model.activeAccount()->id, first.id);
        QCOMPARE(rig.defaults->string(QStringLiteral("activeAccount")), std::optional<QString>(gone));

        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000));
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
        QCOMPARE(rig.starts().size(), 1);
        QCOMPARE(rig.starts().last().value(QStringLiteral("device_id")).toString(), first.deviceID);
        QVERIFY(!rig.starts().last().contains(QStringLiteral("profile")));
        QCOMPARE(rig.defaults->string(QStringLiteral("activeAccount")), std::optional<QString>(gone));

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(second.id);
        QVERIFY(finished.wait(20000));
        QVERIFY(!model.error());
        QCOMPARE(model.activeID(), std::optional<QString>(second.id));
        QCOMPARE(rig.defaults->string(QStringLiteral("activeAccount")), std::optional<QString>(second.id));
    }
};

QTEST_MAIN(ModelStatusTest)
#include "tst_model_status.moc"
