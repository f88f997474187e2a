// The Panel's faults, end to end through the real model, panel-sim and engine-sim, in each
// phase that talks to the Panel: the start of a sign-in, its polling and the sign-out. For each
// fault: what the user sees, that every wait ends within its bound, and that no Account is lost
// or half-written (docs/reliability.md).
#include "ModelRig.h"
#include "accounts/AccountStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// One fault of panel-sim's switches, applied once to `endpoint`.
bool inject(PanelSim &panel, const QString &endpoint, const QString &fault)
{
    if (fault == u"503 with a problem")
        return panel.forceAnswer(endpoint, 503, R"({"code":"maintenance","title":"Down for maintenance"})");
    if (fault == u"502 without a body")
        return panel.forceAnswer(endpoint, 502);
    if (fault == u"dropped")
        return panel.drop(endpoint);
    if (fault == u"dropped again and again")
        return panel.drop(endpoint, 5);
    if (fault == u"redirect")
        return panel.redirect(endpoint, 307, QUrl(QStringLiteral("https://evil.example/steal")));
    if (fault == u"garbage")
        return panel.forceAnswer(endpoint, 200, "<html>\x01\xff not json");
    if (fault == u"wrong types")
        return panel.forceAnswer(endpoint, 200, R"({"device_code":7,"user_code":["A"],"verification_url":null,"interval":"5"})");
    if (fault == u"time-out")
        return panel.delay(endpoint, 40000);
    return false;
}

// One of engine-sim's state files (relative to its state folder), read as JSON.
QJsonObject engineState(const ModelRig &rig, const QString &file)
{
    QFile state(rig.engine.stateDir() + u'/' + file);
    if (!state.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(state.readAll()).object();
}

} // namespace

class FaultTablePanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no keyring: ") + problem));
    }

    // A sign-in whose start fails ends at once with the sentence; nothing is stored or started.
    void startFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("503 with a problem") << "503 with a problem" << "Down for maintenance";
        QTest::newRow("502 without a body") << "502 without a body" << "Brellow answered 502.";
        QTest::newRow("dropped") << "dropped" << "Cannot reach Brellow. Check your internet connection and try again.";
        // The redirect's own problem body, as for any other answer.
        QTest::newRow("redirect to another origin") << "redirect" << "This resource answers elsewhere.";
        QTest::newRow("wrong types") << "wrong types"
                                     << "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
        QTest::newRow("time-out") << "time-out" << "Cannot reach Brellow. Check your internet connection and try again.";
    }

    void startFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, sentence);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(inject(rig.panel, QStringLiteral("start"), fault));

        model.startSignIn(std::nullopt);
        // The start's own bound is 30 s.
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 45000));
        QCOMPARE(model.signIn().message(), sentence);
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(rig.keyring->accounts().isEmpty());
        QVERIFY(rig.starts().isEmpty());
        // Sent once: no retry behind the user's back, and a redirect is not followed.
        QCOMPARE(rig.panel.requestCount(QStringLiteral("start")), 1);

        // The next attempt works.
        QVERIFY(rig.signIn());
        QCOMPARE(model.accounts().size(), 1);
    }

    // A poll that gets no usable answer (dropped, garbage) is tried again at the next interval;
    // a poll the Panel answers with another problem ends the sign-in with its sentence.
    void pollFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sentence"); // empty: the sign-in goes on and succeeds
        QTest::newRow("dropped") << "dropped" << "";
        QTest::newRow("garbage") << "garbage" << "";
        QTest::newRow("wrong types") << "wrong types" << "";
        QTest::newRow("503 with a problem") << "503 with a problem" << "Down for maintenance";
        QTest::newRow("502 without a body") << "502 without a body" << "Brellow answered 502.";
        QTest::newRow("redirect to another origin") << "redirect" << "This resource answers elsewhere.";
    }

    void pollFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, sentence);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();

        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const QString code = model.signIn().start()->userCode;
        const int pollsBefore = rig.panel.requestCount(QStringLiteral("token"));
        QVERIFY(inject(rig.panel, QStringLiteral("token"), fault));
        // The fault is used up by a poll before the approval.
        QVERIFY(QTest::qWaitFor([&] { return rig.panel.requestCount(QStringLiteral("token")) > pollsBefore; }, 10000));

        if (sentence.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return rig.panel.requestCount(QStringLiteral("token")) > pollsBefore + 1; }, 10000));
            QVERIFY(model.signIn().is(SignIn::Case::showingCode));
            QVERIFY(rig.panel.approve(code));
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::idle) && model.isConnected(); }, 20000));
            QCOMPARE(model.accounts().size(), 1);
            QCOMPARE(rig.keyring->accounts().size(), 1);
            QCOMPARE(rig.starts().size(), 1);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 10000));
            QCOMPARE(model.signIn().message(), sentence);
            // Nothing more is asked of the Panel, and an approval now changes nothing.
            const int polls = rig.panel.requestCount(QStringLiteral("token"));
            QVERIFY(rig.panel.approve(code));
            QTest::qWait(1500);
            QCOMPARE(rig.panel.requestCount(QStringLiteral("token")), polls);
            QVERIFY(model.accounts().isEmpty());
            QVERIFY(rig.keyring->accounts().isEmpty());
            QVERIFY(rig.starts().isEmpty());
        }
    }

    // A sign-out the Panel does not confirm still signs out here (the Account and its token are
    // gone from the keyring and the engine) and says what is left to do. With the tunnel down
    // the application asks the Panel itself (with it up, the engine does).
    void signOutFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("503 with a problem") << "503 with a problem" << false;
        QTest::newRow("dropped") << "dropped" << false;
        QTest::newRow("redirect to another origin") << "redirect" << false;
        QTest::newRow("time-out") << "time-out" << false;
        // A success whose body is not read is still a success.
        QTest::newRow("garbage with 200") << "garbage" << true;
    }

    void signOutFaults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, confirmed);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 10000));
        const Account account = model.accounts().first();
        QVERIFY(inject(rig.panel, QStringLiteral("remove"), fault));

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(account.id);
        // The removal's own bound is 10 s, the engine's stop 15 s.
        QVERIFY(finished.wait(45000));
        if (confirmed) {
            QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        } else {
            QCOMPARE(model.error().value_or(QStringLiteral("(none)")),
                     QStringLiteral("Signed out of ") + account.title()
                         + QStringLiteral(" here, but its Panel did not confirm it removed this computer. Remove it in the console."));
        }
        QCOMPARE(rig.panel.requestCount(QStringLiteral("remove")), 1);
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(rig.keyring->accounts().isEmpty());
        QVERIFY(!model.activeID());
        QVERIFY(!model.isConnected());
    }

    // The sign-out of the Network the tunnel runs for goes through the engine, which asks the
    // Panel: the Panel's faults reach the user as the engine's "not confirmed", and the Account
    // leaves this computer (the keyring and the engine's state) whatever the Panel did.
    void signOutThroughTheEngineFaults_data()
    {
        QTest::addColumn<QString>("fault"); // empty: none
        QTest::addColumn<int>("requests");   // removal requests the Panel sees
        QTest::addColumn<QString>("engineSays"); // the engine's error in its "ok": false reply; empty: confirmed
        QTest::newRow("no fault") << "" << 1 << "";
        QTest::newRow("503 with a problem") << "503 with a problem" << 1 << "the Panel refused to remove this device (HTTP 503): Down for maintenance";
        QTest::newRow("502 without a body") << "502 without a body" << 1 << "the Panel refused to remove this device (HTTP 502)";
        // The engine's HTTP client sends a DELETE (idempotent) once more on a connection that
        // closed before any answer, as HTTP clients do: one drop is then made good.
        QTest::newRow("dropped once") << "dropped" << 2 << "";
        QTest::newRow("dropped again and again") << "dropped again and again" << 2 << "cannot reach the Panel";
        QTest::newRow("redirect to another origin") << "redirect" << 1 << "the Panel redirected the removal of this device (HTTP 307)";
        QTest::newRow("time-out") << "time-out" << 1 << "the Panel did not answer within 10 seconds";
        QTest::newRow("garbage with 200") << "garbage" << 1 << "";
    }

    void signOutThroughTheEngineFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, requests);
        QFETCH(QString, engineSays);
        const bool confirmed = engineSays.isEmpty();
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const Account staying = model.accounts().at(0);
        const Account leaving = model.accounts().at(1);
        QCOMPARE(model.activeID(), std::optional<QString>(leaving.id));
        QVERIFY(model.isConnected());
        QVERIFY(leaving.ownState);
        if (!fault.isEmpty())
            QVERIFY(inject(rig.panel, QStringLiteral("remove"), fault));
        const int removals = rig.panel.requestCount(QStringLiteral("remove"));

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(std::nullopt);
        // The engine's bound on the Panel is 10 s, the tunnel's stop after it 15 s.
        QVERIFY(finished.wait(60000));
        if (confirmed) {
            QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        } else {
            QCOMPARE(model.error().value_or(QStringLiteral("(none)")),
                     QStringLiteral("Signed out of ") + leaving.title()
                         + QStringLiteral(" here, but its Panel did not confirm it removed this computer. Remove it in the console."));
        }
        // Asked by the engine only: the application did not ask the Panel itself.
        QCOMPARE(rig.panel.requestCount(QStringLiteral("remove")), removals + requests);
        const QString log = rig.engine.logText();
        QCOMPARE(log.contains(QStringLiteral("the sign-out is not confirmed: ") + engineSays), !confirmed);
        QCOMPARE(rig.messageCommands().count(QStringLiteral("sign_out")), 1);

        // Gone from the model, the keyring and the engine's state; the other Account whole.
        QCOMPARE(model.accounts(), QList<Account>{staying});
        QCOMPARE(model.activeID(), std::optional<QString>(staying.id));
        QVERIFY(!rig.keyring->read(AccountStore::key(leaving.id)));
        const std::optional<QByteArray> stored = rig.keyring->read(AccountStore::key(staying.id));
        QVERIFY(stored);
        QCOMPARE(Account::fromJson(*stored), std::optional<Account>(staying));
        const QJsonObject leftState = engineState(rig, QStringLiteral("profiles/") + leaving.id + QStringLiteral(".json"));
        QVERIFY(!leftState.contains(QStringLiteral("device_token")));
        QCOMPARE(leftState.value(QStringLiteral("signed_in")), QJsonValue(false));
        QCOMPARE(engineState(rig, QStringLiteral("default.json")).value(QStringLiteral("device_token")).toString(), staying.deviceToken);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
    }
};

QTEST_GUILESS_MAIN(FaultTablePanelTest)
#include "tst_fault_table_panel.moc"
