// The engine's faults in the middle of a switch between two Networks, end to end through the
// real model, engine-sim and the keyring (docs/reliability.md): the switch ends within its
// bounds with a sentence, both Accounts stay whole in the keyring, and the next switch works
// once the engine behaves again.
#include "ModelRig.h"

#include <QSignalSpy>

#include <csignal>

class FaultTableEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no keyring: ") + problem));
    }

    void switchFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sentence"); // empty: the switch succeeds
        QTest::newRow("crashes on the new start")
            << "crash on start"
            << "Could not switch to Network: The tunnel engine did not start: The tunnel engine closed the connection before it started the tunnel.";
        // A crash when asked to stop leaves the tunnel stopped: the switch goes on with a new engine.
        QTest::newRow("crashes on the stop") << "crash on stop" << "";
        QTest::newRow("refuses the new start") << "refuse start"
                                               << "Could not switch to Network: The tunnel engine did not start: the engine is out of order";
    }

    void switchFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, sentence);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel(2);
        model.start();
        QVERIFY(rig.signIn());
        const QString first = *model.activeID();
        QVERIFY(rig.signIn());
        const QString second = *model.activeID();
        QVERIFY(first != second);
        const QList<Account> accounts = model.accounts();

        QJsonObject switches;
        if (fault == u"crash on start")
            switches = {{QStringLiteral("crash_on"), QStringLiteral("start")}};
        if (fault == u"crash on stop")
            switches = {{QStringLiteral("crash_on"), QStringLiteral("stop")}};
        if (fault == u"refuse start")
            switches = {{QStringLiteral("refuse_start"), QStringLiteral("the engine is out of order")}};
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), switches}}));
        // Engines started from now on (after a crash) behave.
        rig.engine.setSwitches({});

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(first);
        QVERIFY(finished.wait(60000));
        QVERIFY(!model.switching());
        if (sentence.isEmpty()) {
            QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
            QVERIFY(QTest::qWaitFor([&] { return model.activeID() == first && model.isConnected(); }, 30000));
        } else {
            QCOMPARE(model.error().value_or(QStringLiteral("(none)")), sentence);
            // The Network the user was on stays the active one, with its tunnel down.
            QCOMPARE(model.activeID(), std::optional<QString>(second));
            QVERIFY(!model.isConnected());
        }

        // Nothing lost or half-written: both Accounts, whole, in the model and the keyring.
        QCOMPARE(model.accounts(), accounts);
        QCOMPARE(rig.keyring->accounts().size(), 2);
        QVERIFY(model.activeID() == first || model.activeID() == second);

        // The engine behaves again (a crashed one is started anew by the application, with
        // switches.json empty): a switch works.
        rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("crash_on"), QString()},
                                                                          {QStringLiteral("refuse_start"), QString()}}}});
        const QString target = model.activeID() == first ? second : first;
        model.switchTo(target);
        QVERIFY(QTest::qWaitFor([&] { return model.activeID() == target && model.isConnected() && !model.switching(); }, 60000));
        QCOMPARE(model.accounts().size(), 2);
    }
};

QTEST_GUILESS_MAIN(FaultTableEngineTest)
#include "tst_fault_table_engine.moc"
