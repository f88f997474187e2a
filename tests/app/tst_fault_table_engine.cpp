// The engine's faults in the middle of a switch between two Networks, end to end through the
// real model, engine-sim and the keyring (docs/reliability.md): the switch ends within its
// bounds with a sentence, both Accounts stay whole in the keyring, and the next switch works
// once the engine behaves again.
#include "ModelRig.h"
#include "accounts/AccountStore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Every Account of `expected` is in the keyring exactly as it was, and nothing else is.
bool keyringHolds(ModelRig &rig, const QList<Account> &expected)
{
    if (rig.keyring->accounts().size() != expected.size())
        return false;
    for (const Account &account : expected) {
        const std::optional<QByteArray> stored = rig.keyring->read(AccountStore::key(account.id));
        if (!stored || Account::fromJson(*stored) != std::optional<Account>(account))
            return false;
    }
    return true;
}

// The running engine's own view: its tunnel status (1 disconnected ... 3 connected) and how many
// requests of each op it has read; empty when it does not answer.
QJsonObject engineView(const ModelRig &rig)
{
    return rig.engine.request(QJsonObject{{QStringLiteral("op"), QStringLiteral("sim")}});
}

} // namespace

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
            << "Could not switch to lark.example.net: The tunnel engine did not start: The tunnel engine closed the connection before it started the tunnel.";
        // A crash when asked to stop leaves the tunnel stopped: the switch goes on with a new engine.
        QTest::newRow("crashes on the stop") << "crash on stop" << "";
        QTest::newRow("refuses the new start") << "refuse start"
                                               << "Could not switch to lark.example.net: The tunnel engine did not start: the engine is out of order";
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

    // An engine that hangs (stopped, its socket open: it reads and answers nothing) in the
    // middle of a switch: the switch ends at its bounds with a sentence, both Accounts stay
    // whole, and once the engine runs again, or has been replaced, the next switch works.
    void switchWithAHungEngine_data()
    {
        QTest::addColumn<QString>("hangOn");     // the request the engine hangs on
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("resumed");       // the engine goes on (SIGCONT), else it is killed
        const QString notStopped = QStringLiteral("Could not switch to lark.example.net: The tunnel of the current Network did not stop, so Brellow did not switch.");
        const QString notStarted = QStringLiteral("Could not switch to lark.example.net: The tunnel engine did not start: The tunnel engine did not answer the start request in time.");
        QTest::newRow("hangs on the stop, then goes on") << "stop" << notStopped << true;
        QTest::newRow("hangs on the stop, then replaced") << "stop" << notStopped << false;
        QTest::newRow("hangs on the new start, then goes on") << "start" << notStarted << true;
        QTest::newRow("hangs on the new start, then replaced") << "start" << notStarted << false;
    }

    void switchWithAHungEngine()
    {
        QFETCH(QString, hangOn);
        QFETCH(QString, sentence);
        QFETCH(bool, resumed);
        ModelRig rig;
        QVERIFY(rig.ok);
        rig.engineStartTimeout = 2s;
        AppModel &model = rig.makeModel(2); // the old tunnel's stop: 2 s
        model.start();
        QVERIFY(rig.signIn());
        const QString first = *model.activeID();
        QVERIFY(rig.signIn());
        const QString second = *model.activeID();
        const QList<Account> accounts = model.accounts();
        const int stopsBefore = engineView(rig).value(QStringLiteral("counts")).toObject().value(QStringLiteral("stop")).toInt();

        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("hang_on"), hangOn}}}}));
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(first);
        // The stop's bound and the start's are 2 s each; far less than this.
        QVERIFY(finished.wait(30000));
        const QList<qint64> hung = rig.engine.hungPids();
        QCOMPARE(hung.size(), 1); // it did hang, and still does
        QVERIFY(!model.switching());
        QCOMPARE(model.error().value_or(QStringLiteral("(none)")), sentence);
        QCOMPARE(model.activeID(), std::optional<QString>(second));
        QCOMPARE(model.accounts(), accounts);
        QVERIFY(keyringHolds(rig, accounts));

        if (resumed) {
            ::kill(pid_t(hung.first()), SIGCONT);
            // It finishes what it was asked: the stop, or the late start, which the application
            // stops again at once (it had given up on it).
            const int stops = stopsBefore + (hangOn == u"start" ? 2 : 1);
            QVERIFY(QTest::qWaitFor([&] {
                const QJsonObject view = engineView(rig);
                return view.value(QStringLiteral("status")).toInt() == 1
                    && view.value(QStringLiteral("counts")).toObject().value(QStringLiteral("stop")).toInt() >= stops;
            }, 20000));
        } else {
            ::kill(pid_t(hung.first()), SIGKILL);
            // Waited for with the event loop running, and a moment more, so that the application
            // has taken in the closed connection before it is asked for the next switch.
            QVERIFY(QTest::qWaitFor([&] { return rig.engine.runningPids().isEmpty(); }, 10000));
            QTest::qWait(200);
        }
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 10000));
        QCOMPARE(model.activeID(), std::optional<QString>(second));

        model.switchTo(first);
        QVERIFY(finished.wait(30000));
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QVERIFY(QTest::qWaitFor([&] { return model.activeID() == first && model.isConnected(); }, 20000));
        QCOMPARE(rig.engine.runningPids().size(), 1);
        QCOMPARE(model.accounts(), accounts);
        QVERIFY(keyringHolds(rig, accounts));
    }

    // A hung engine while the model polls the status: one request at a time, each given up at
    // the message bound (no pile of requests behind the hung one), the last status stays shown
    // meanwhile, and the status follows the engine again once it answers.
    void statusPollingWithAHungEngine()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        rig.engineMessageTimeout = 1s;
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        model.startPolling();
        QVERIFY(QTest::qWaitFor([&] { return model.engine() && !model.engine()->allowIncoming; }, 10000));
        // As the first status completed it (the Network's name, this computer's address).
        const QList<Account> accounts = model.accounts();
        const EngineStatus before = *model.engine();
        const int readBefore = rig.messageCommands().size();

        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("hang_on"), QStringLiteral("status")}}}}));
        QVERIFY(QTest::qWaitFor([&] { return rig.engine.hungPids().size() == 1; }, 10000));
        const qint64 pid = rig.engine.hungPids().first();
        QElapsedTimer hanging;
        hanging.start();
        // Several of the message bound's lengths pass with the engine hung.
        QTest::qWait(4000);
        QVERIFY(model.isConnected());
        QCOMPARE(model.engine(), std::optional<EngineStatus>(before));
        QVERIFY(model.isPolling());

        // A change the engine takes in as soon as it runs again, queued behind what the polling
        // sent meanwhile.
        model.setAllowIncoming(true);
        QCOMPARE(rig.engine.hungPids(), QList<qint64>{pid}); // still hung
        const qint64 hungFor = hanging.elapsed();
        ::kill(pid_t(pid), SIGCONT);

        QVERIFY(QTest::qWaitFor([&] { return model.engine() && model.engine()->allowIncoming; }, 20000));
        // What the engine read while it hung, in the order it was sent: the polling's requests,
        // then the change.
        const QStringList read = rig.messageCommands().mid(readBefore);
        const qsizetype change = read.indexOf(QStringLiteral("allow_incoming"));
        QVERIFY2(change > 0, qPrintable(read.join(u',')));
        const qsizetype asked = read.first(change).count(QStringLiteral("status"));
        QCOMPARE(asked, change); // nothing but status requests
        // One request per message bound at most (the first one hung), however often the
        // polling's interval came round (200 ms: about twenty times).
        QVERIFY2(asked <= hungFor / 1000 + 2, qPrintable(QStringLiteral("%1 status requests in %2 ms").arg(asked).arg(hungFor)));

        // The late answers to the requests given up on land nowhere: the new status stays.
        const qsizetype readNow = rig.messageCommands().size();
        QVERIFY(QTest::qWaitFor([&] { return rig.messageCommands().size() >= readNow + 3; }, 10000));
        QVERIFY(model.engine() && model.engine()->allowIncoming);
        QVERIFY(model.isConnected());
        model.stopPolling();
        QCOMPARE(model.accounts(), accounts);
        QVERIFY(keyringHolds(rig, accounts));
    }

    // An engine that hangs on the sign-out message of the Network it runs: the sign-out ends
    // at the message's bound and the stop's, and asks the engine to go (quit, then SIGTERM),
    // unconfirmed; the Account leaves this computer, the other stays whole and becomes the
    // active one. Once the engine runs again it takes its SIGTERM, its tunnel gone with it, and
    // the Network left connects with a new engine.
    void signOutWithAHungEngine()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        rig.engineMessageTimeout = 1s;
        AppModel &model = rig.makeModel(2); // the tunnel's stop: 2 s
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const Account staying = model.accounts().at(0);
        const Account leaving = model.accounts().at(1);
        QCOMPARE(model.activeID(), std::optional<QString>(leaving.id));
        QVERIFY(model.isConnected());

        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("hang_on"), QStringLiteral("sign_out")}}}}));
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(std::nullopt);
        QVERIFY(finished.wait(30000));
        const QList<qint64> hung = rig.engine.hungPids();
        QCOMPARE(hung.size(), 1);
        QCOMPARE(model.error().value_or(QStringLiteral("(none)")),
                 QStringLiteral("Signed out of ") + leaving.title()
                     + QStringLiteral(" here, but its Panel did not confirm it removed this computer. Remove it in the console."));
        QVERIFY(!model.busy());
        QCOMPARE(model.accounts(), QList<Account>{staying});
        QCOMPARE(model.activeID(), std::optional<QString>(staying.id));
        QVERIFY(keyringHolds(rig, {staying}));

        // The tunnel of the Account signed out is not shown as anyone's.
        QVERIFY(!model.isConnected());
        ::kill(pid_t(hung.first()), SIGCONT);
        QVERIFY(QTest::qWaitFor([&] { return !rig.engine.runningPids().contains(hung.first()) && model.tunnel().isStopped(); }, 20000));
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QCOMPARE(rig.starts().last().value(QStringLiteral("device_token")).toString(), staying.deviceToken);
        QVERIFY(keyringHolds(rig, {staying}));
    }
};

QTEST_GUILESS_MAIN(FaultTableEngineTest)
#include "tst_fault_table_engine.moc"
