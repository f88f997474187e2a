#include "ModelRig.h"

#include "CoTest.h"
#include "FailingItems.h"
#include "accounts/AccountError.h"

#include "accounts/AccountStore.h"
#include "async/TaskHandle.h"
#include "desktop/ModelActions.h"
#include "platform/PlatformTexts.h"
#include "tunnel/EngineMessage.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

std::optional<Account> accountWithID(const QList<Account> &accounts, const QString &id)
{
    for (const Account &account : accounts) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

QJsonObject switches(const QJsonObject &values)
{
    return QJsonObject{{QStringLiteral("set"), values}};
}

const QString approvalSentence = QString::fromUtf8(PlatformTexts::approvalNotice);

} // namespace

// The model driven end to end: panel-sim over HTTP, engine-sim over its socket, the desktop
// keyring. Each test builds its own rig, so nothing carries over between them.
class AppModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no keyring: ") + problem));
    }

    void wholeSignInStoresStartsAndActivates()
    {
        ModelRig rig;
        QVERIFY2(rig.ok, qPrintable(rig.panel.errorString()));
        AppModel &model = rig.makeModel();
        model.start();

        model.startSignIn(std::nullopt);
        QVERIFY(model.signIn().is(SignIn::Case::starting));
        QCOMPARE(rig.window.calls.value(0), QStringLiteral("show"));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const QString userCode = model.signIn().start()->userCode;
        QCOMPARE(rig.opened.size(), 1);
        QCOMPARE(rig.opened.first().query(), QStringLiteral("user_code=") + userCode);
        const std::optional<QJsonObject> pending = rig.panel.signIn(userCode);
        QVERIFY(pending);
        QCOMPARE(pending->value(QStringLiteral("os")).toString(), QStringLiteral("linux"));
        QCOMPARE(pending->value(QStringLiteral("name")).toString(), QStringLiteral("Ada's Laptop"));
        QVERIFY(pending->value(QStringLiteral("has_loopback")).toBool());

        QVERIFY(rig.panel.approve(userCode));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::idle) && model.isConnected(); }, 20000));

        // The Account: in the keyring under "profile:{id}", active, remembered as active.
        QCOMPARE(model.accounts().size(), 1);
        const Account account = model.accounts().first();
        QCOMPARE(model.activeID(), std::optional<QString>(account.id));
        QCOMPARE(rig.defaults->string(QStringLiteral("activeAccount")), std::optional<QString>(account.id));
        const std::optional<QByteArray> stored = rig.keyring->read(QStringLiteral("profile:") + account.id);
        QVERIFY(stored);
        QCOMPARE(Account::fromJson(*stored), std::optional<Account>(account));
        QCOMPARE(account.panelURL, rig.panel.baseURL().toString());
        QCOMPARE(account.deviceID, rig.panel.signIn(userCode)->value(QStringLiteral("device_id")).toString());
        QVERIFY(!account.deviceToken.isEmpty());
        QCOMPARE(account.deviceName, std::optional<QString>(QStringLiteral("Ada's Laptop")));
        QVERIFY(!account.ownState);
        QVERIFY(!account.managedBy);
        QCOMPARE(rig.window.calls.last(), QStringLiteral("hide"));

        // The first start carried the sign-in's coordinator and key and this computer's name.
        const QList<QJsonObject> starts = rig.starts();
        QCOMPARE(starts.size(), 1);
        const QJsonObject options = starts.first();
        QCOMPARE(options.value(QStringLiteral("device_token")).toString(), account.deviceToken);
        QCOMPARE(options.value(QStringLiteral("device_id")).toString(), account.deviceID);
        QVERIFY(!options.value(QStringLiteral("coordinator_url")).toString().isEmpty());
        QVERIFY(!options.value(QStringLiteral("auth_key")).toString().isEmpty());
        QCOMPARE(options.value(QStringLiteral("hostname")).toString(), QStringLiteral("Ada's Laptop"));
        QCOMPARE(options.value(QStringLiteral("profiles")).toString(), QString());
        QVERIFY(!options.contains(QStringLiteral("profile")));

        // The status loop fills the Account from the engine and stores it once.
        const int writesBefore = rig.items->writes;
        model.startPolling();
        QVERIFY(QTest::qWaitFor([&] { return model.accounts().first().network.has_value(); }, 10000));
        const Account refreshed = model.accounts().first();
        QVERIFY(refreshed.memberName && refreshed.memberEmail && refreshed.address);
        QCOMPARE(refreshed.address, std::optional<QString>(model.engine()->self->address));
        QCOMPARE(Account::fromJson(*rig.keyring->read(QStringLiteral("profile:") + account.id)), std::optional<Account>(refreshed));
        QTest::qWait(800); // several more identical status documents
        QVERIFY(model.engine().has_value());
        QCOMPARE(rig.items->writes, writesBefore + 1);
        model.stopPolling();
    }

    void signInFailures_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("denied") << "deny" << "The sign-in was denied in the browser.";
        QTest::newRow("expired at the Panel")
            << "expire" << "The code expired before it was approved. Get a new code and try again.";
        QTest::newRow("untrusted Panel in the credentials")
            << "untrusted"
            << "https://evil.example is not a Brellow address, so this account's Device token stays on this computer. Sign out of it and sign in again.";
        QTest::newRow("Panel answers 503") << "503" << "Brellow answered 503.";
        QTest::newRow("Panel answers garbage") << "garbage" << "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    }

    void signInFailures()
    {
        QFETCH(QString, ending);
        QFETCH(QString, sentence);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        if (ending == u"503")
            QVERIFY(rig.panel.forceAnswer(QStringLiteral("start"), 503));
        if (ending == u"garbage")
            QVERIFY(rig.panel.forceAnswer(QStringLiteral("start"), 200, "<html>not json</html>"));

        model.startSignIn(QStringLiteral("gridwell"));
        if (ending == u"deny" || ending == u"expire" || ending == u"untrusted") {
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
            const QString code = model.signIn().start()->userCode;
            QVERIFY(ending == u"deny"     ? rig.panel.deny(code)
                    : ending == u"expire" ? rig.panel.expire(code)
                                          : rig.panel.approve(code, QStringLiteral("https://evil.example/")));
        }
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 20000));
        QCOMPARE(model.signIn().message(), sentence);
        QCOMPARE(model.signIn().client(), std::optional<QString>(QStringLiteral("gridwell")));
        QCOMPARE(rig.window.calls.last(), QStringLiteral("showActivating"));
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(rig.keyring->accounts().isEmpty());
        QVERIFY(!model.activeID());
        QVERIFY(rig.starts().isEmpty());
    }

    void keyringFailureFailsTheSignInAndStoresNothing()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        auto failing = std::make_shared<FailingItems>();
        failing->failWrite = {QStringLiteral("*")};
        rig.storeOverride = failing;
        AppModel &model = rig.makeModel();
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        QVERIFY(rig.panel.approve(model.signIn().start()->userCode));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 20000));
        QCOMPARE(model.signIn().message(), FailingItems::error().description());
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(failing->accounts().isEmpty());
        QVERIFY(rig.starts().isEmpty());
    }

    void oldTunnelThatDoesNotStopLeavesTheNewAccountInactive()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel(1);
        model.start();
        QVERIFY(rig.signIn());
        const QString first = *model.activeID();
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("never_stop"), true}}}}));

        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        QVERIFY(rig.panel.approve(model.signIn().start()->userCode));
        QVERIFY2(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 20000), qPrintable(model.signIn().caseName()));
        QCOMPARE(model.signIn().message(), QStringLiteral("The tunnel of the current Network did not stop, so Brellow did not switch."));
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(model.activeID(), std::optional<QString>(first));
        QCOMPARE(rig.defaults->string(QStringLiteral("activeAccount")), std::optional<QString>(first));
        // The second Account has its own engine state, since the first uses the default one.
        QVERIFY(model.accounts().last().ownState);
        QVERIFY(model.isConnected());
    }

    void linksByState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("idle, valid") << "idle" << "brellow://sign-in?client=gridwell" << "confirming" << true;
        QTest::newRow("idle, larkspan") << "idle" << "larkspan://sign-in" << "confirming" << true;
        QTest::newRow("idle, invalid") << "idle" << "brellow://sign-in?client=other" << "idle" << false;
        QTest::newRow("idle, 100 KB") << "idle" << QStringLiteral("brellow://sign-in?client=") + QString(100 * 1024, u'a') << "idle" << false;
        QTest::newRow("failed, valid") << "failed" << "brellow://sign-in" << "confirming" << true;
        QTest::newRow("showing a code, valid") << "showingCode" << "brellow://sign-in" << "showingCode" << true;
        QTest::newRow("showing a code, invalid") << "showingCode" << "https://example.com" << "showingCode" << false;
    }

    void linksByState()
    {
        QFETCH(QString, state);
        QFETCH(QString, link);
        QFETCH(QString, after);
        QFETCH(bool, windowShown);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        if (state == u"failed") {
            QVERIFY(rig.panel.forceAnswer(QStringLiteral("start"), 500));
            model.startSignIn(std::nullopt);
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 10000));
        } else if (state == u"showingCode") {
            model.startSignIn(std::nullopt);
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        }
        const SignIn before = model.signIn();
        rig.window.calls.clear();

        model.openLink(QUrl(link));
        QCOMPARE(model.signIn().caseName(), after);
        if (after == u"confirming")
            QCOMPARE(model.signIn().link(), DeepLink::parse(QUrl(link)));
        if (after == state)
            QCOMPARE(model.signIn(), before);
        QCOMPARE(rig.window.calls, windowShown ? QStringList{QStringLiteral("show")} : QStringList{});
        model.cancelSignIn();
    }

    void cancellingStopsPollingAndTheListener()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const QString code = model.signIn().start()->userCode;
        QTest::qWait(1500);
        model.cancelSignIn();
        QVERIFY(model.signIn().is(SignIn::Case::idle));
        QCOMPARE(rig.window.calls.last(), QStringLiteral("hide"));
        QVERIFY(QTest::qWaitFor([&] { return !model.signInTask().isRunning(); }, 5000));
        const int polls = rig.panel.signIn(code)->value(QStringLiteral("polls")).toInt();
        QTest::qWait(2500);
        QCOMPARE(rig.panel.signIn(code)->value(QStringLiteral("polls")).toInt(), polls);
        QVERIFY(model.signIn().is(SignIn::Case::idle));
    }

    void newestSignInWins()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        QVERIFY(rig.panel.delay(QStringLiteral("start"), 1500, 1));
        model.startSignIn(QStringLiteral("first"));
        QTest::qWait(100);
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        QTest::qWait(2000); // the first request has answered meanwhile
        QVERIFY(model.signIn().is(SignIn::Case::showingCode));
        QCOMPARE(model.signIn().client(), std::nullopt);
        model.cancelSignIn();
    }

    void switchingAndSignOut()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const QString first = model.accounts().at(0).id;
        const QString second = model.accounts().at(1).id;
        QCOMPARE(model.activeID(), std::optional<QString>(second));
        QVERIFY(model.accounts().at(1).ownState);

        // Switching to the active, connected Network changes nothing.
        const int startsBefore = rig.starts().size();
        model.switchTo(second);
        QVERIFY(!model.switching());
        QTest::qWait(300);
        QCOMPARE(rig.starts().size(), startsBefore);

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(first);
        QCOMPARE(model.switching(), std::optional<QString>(model.accounts().at(0).title()));
        QVERIFY(finished.wait(20000));
        QCOMPARE(model.activeID(), std::optional<QString>(first));
        QVERIFY(!model.error());
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 10000));
        QCOMPARE(rig.starts().last().value(QStringLiteral("device_id")).toString(), model.accounts().at(0).deviceID);

        // Signing out of the inactive one goes through the Panel and leaves the engine alone.
        const int removalsBefore = rig.panel.requestCount(QStringLiteral("remove"));
        const int startsBeforeSignOut = rig.starts().size();
        model.signOut(second);
        QVERIFY(model.busy());
        QVERIFY(finished.wait(20000));
        QVERIFY(!model.busy());
        QCOMPARE(rig.panel.requestCount(QStringLiteral("remove")), removalsBefore + 1);
        QCOMPARE(rig.starts().size(), startsBeforeSignOut);
        QCOMPARE(model.accounts().size(), 1);
        QVERIFY(!rig.keyring->read(QStringLiteral("profile:") + second));
        QVERIFY(!model.error());

        // Signing out of the active, connected one goes through the engine, not the Panel: the
        // Panel sees one removal more, the one the engine asks for.
        model.signOut(std::nullopt);
        QVERIFY(finished.wait(30000));
        QCOMPARE(rig.panel.requestCount(QStringLiteral("remove")), removalsBefore + 2);
        QVERIFY(rig.messageCommands().contains(QStringLiteral("sign_out")));
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(!model.activeID());
        QVERIFY(!rig.defaults->contains(QStringLiteral("activeAccount")));
        QVERIFY(!model.tunnel().hasConfiguration());
        QCOMPARE(model.tunnel().status(), VPNStatus::invalid);
        QVERIFY(!model.error());
    }

    // A status reply that was asked for before the tunnel moved on lands nowhere: not in the
    // Account that is active when it arrives, not in the published status (which is then the
    // new Account's own, asked once its tunnel is up).
    void lateStatusReplyLandsNowhere_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("switch to another Network") << "switch";
        QTest::newRow("sign-out of the active Network") << "sign-out";
    }

    void lateStatusReplyLandsNowhere()
    {
        QFETCH(QString, meanwhile);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const QString first = model.accounts().at(0).id;
        const QString second = model.accounts().at(1).id;
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(first);
        QVERIFY(finished.wait(20000));
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 10000));
        // The status asked once for the connection has come.
        QVERIFY(QTest::qWaitFor([&] { return model.engine().has_value(); }, 10000));
        const Account firstBefore = *accountWithID(model.accounts(), first);
        QVERIFY(firstBefore.address);

        // The engine holds the answer back; the request is on its way before the model moves on.
        QVERIFY(rig.engine.control(switches({{QStringLiteral("reply_delay_ms"), 3000}})));
        const int asked = rig.messageCommands().count(QStringLiteral("status"));
        const TaskHandle refresh = TaskHandle::start([&](CancelToken) { return model.refresh(); });
        QVERIFY(QTest::qWaitFor([&] { return rig.messageCommands().count(QStringLiteral("status")) == asked + 1; }, 5000));
        QVERIFY(rig.engine.control(switches({{QStringLiteral("reply_delay_ms"), 0}})));
        if (meanwhile == u"switch")
            model.switchTo(second);
        else
            model.signOut(first);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.activeID(), std::optional<QString>(second));
        QVERIFY(QTest::qWaitFor([&] { return !refresh.isRunning(); }, 15000));

        // The second Network holds nothing of the first one's status: no more than its own,
        // which it is asked for once its tunnel is up.
        const std::optional<Account> secondStored = Account::fromJson(*rig.keyring->read(QStringLiteral("profile:") + second));
        QVERIFY(secondStored);
        QVERIFY(secondStored->address != firstBefore.address);
        QCOMPARE(accountWithID(model.accounts(), second), secondStored);
        QVERIFY(!model.engine() || !model.engine()->self || model.engine()->self->address != *firstBefore.address);
    }

    // While the engine lacks its privilege a start waits for the user; every operation that
    // starts the tunnel gives up after its bound, and the tunnel does not start behind its back
    // when the privilege comes later.
    void startsWaitingForThePrivilegeEnd_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("sign-out of an inactive Network") << "sign-out";
        QTest::newRow("switch") << "switch";
        QTest::newRow("sign-in") << "sign-in";
    }

    void startsWaitingForThePrivilegeEnd()
    {
        QFETCH(QString, operation);
        ModelRig rig;
        QVERIFY(rig.ok);
        rig.approvalTimeout = 2;
        QList<Account> before;
        if (operation != u"sign-in") {
            rig.makeModel().start();
            QVERIFY(rig.signIn());
            QVERIFY(rig.signIn());
            rig.model->setConnected(false);
            QVERIFY(QTest::qWaitFor([&] { return rig.model->tunnel().isStopped(); }, 10000));
            before = rig.model->accounts();
        }
        // The next run finds an engine that has lost its privilege.
        QVERIFY(rig.engine.stopAll());
        rig.engine.setSwitches({{QStringLiteral("needs_approval"), true}});
        AppModel &model = rig.makeModel(2);
        model.start();
        QSignalSpy finished(&model, &AppModel::operationFinished);
        const int startsBefore = rig.starts().size();

        if (operation == u"sign-out") {
            model.signOut(before.at(0).id);
            QVERIFY(finished.wait(20000));
            QVERIFY(!model.busy());
            QCOMPARE(model.accounts(), QList<Account>{before.at(1)});
            QVERIFY(!rig.keyring->read(QStringLiteral("profile:") + before.at(0).id));
            QVERIFY(!model.error());
        } else if (operation == u"switch") {
            model.switchTo(before.at(0).id);
            QVERIFY(finished.wait(20000));
            QVERIFY(!model.switching());
            QCOMPARE(model.error(), std::optional<QString>(QStringLiteral("Could not switch to ") + before.at(0).title() + QStringLiteral(": ")
                                                           + approvalSentence));
            QCOMPARE(model.activeID(), std::optional<QString>(before.at(1).id));
        } else {
            model.startSignIn(std::nullopt);
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
            QVERIFY(rig.panel.approve(model.signIn().start()->userCode));
            QVERIFY2(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 20000), qPrintable(model.signIn().caseName()));
            QCOMPARE(model.signIn().message(), approvalSentence);
            // Stored, not active.
            QCOMPARE(model.accounts().size(), 1);
            QVERIFY(!model.activeID());
            QVERIFY(!rig.defaults->contains(QStringLiteral("activeAccount")));
        }
        QCOMPARE(model.tunnel().extensionState().kind(), ExtensionState::Kind::needsApproval);

        // The privilege arrives: the activation ends, and nothing given up starts now.
        QVERIFY(rig.engine.control({{QStringLiteral("grant"), true}}));
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().extensionState().kind() == ExtensionState::Kind::ready; }, 10000));
        QTest::qWait(1000);
        QCOMPARE(rig.starts().size(), startsBefore);
        QVERIFY(model.tunnel().isStopped());
    }

    // "connect" as the panel's switch would give it: nothing on a tunnel that already runs; on
    // one that is still going down, a start once it is down.
    void connectWhileTheTunnelRunsOrStops_data()
    {
        QTest::addColumn<QString>("tunnel");
        QTest::addColumn<int>("newStarts");
        QTest::newRow("connected") << "connected" << 0;
        QTest::newRow("disconnecting") << "disconnecting" << 1;
    }

    void connectWhileTheTunnelRunsOrStops()
    {
        QFETCH(QString, tunnel);
        QFETCH(int, newStarts);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        const int startsBefore = rig.engine.count(QStringLiteral("start"));
        if (tunnel == u"disconnecting") {
            model.setConnected(false);
            QVERIFY(QTest::qWaitFor([&] { return model.tunnel().status() == VPNStatus::disconnecting; }, 5000));
        }
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected() && rig.engine.count(QStringLiteral("start")) == startsBefore + newStarts; },
                                20000));
        QTest::qWait(1000); // a refused start would have answered by now
        QCOMPARE(rig.engine.count(QStringLiteral("start")), startsBefore + newStarts);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QVERIFY(model.isConnected());
    }

    // The panel lets the active Network be signed out while a switch runs; the bus does too,
    // and the model then leaves the tunnel to the switch and asks the Panel.
    void signOutOfTheActiveNetworkDuringASwitch()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const Account target = model.accounts().at(0);
        const Account leaving = model.accounts().at(1);
        QCOMPARE(model.activeID(), std::optional<QString>(leaving.id));
        const int removalsBefore = rig.panel.requestCount(QStringLiteral("remove"));
        QSignalSpy finished(&model, &AppModel::operationFinished);

        model.switchTo(target.id);
        QVERIFY(model.switching());
        ModelActions actions(model, {});
        QCOMPARE(actions.activateAction(QStringLiteral("sign-out"), {}), QString());
        QVERIFY(model.busy());
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, 40000));

        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QCOMPARE(model.accounts(), QList<Account>{target});
        QCOMPARE(model.activeID(), std::optional<QString>(target.id));
        QCOMPARE(rig.defaults->string(QStringLiteral("activeAccount")), std::optional<QString>(target.id));
        QVERIFY(!rig.keyring->read(QStringLiteral("profile:") + leaving.id));
        QCOMPARE(rig.panel.requestCount(QStringLiteral("remove")), removalsBefore + 1);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 10000));
        QCOMPARE(rig.starts().last().value(QStringLiteral("device_id")).toString(), target.deviceID);
        QVERIFY(!rig.starts().last().contains(QStringLiteral("sign_out")));
    }

    // The bus refuses what the panel disables, in the same states: while a switch runs, the
    // other Networks and the connect switch; while a sign-out runs, every Network control.
    void busActionsFollowThePanelsGuards()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        ModelActions actions(model, {});
        struct Row
        {
            QString action;
            QVariantList parameters;
        };
        // Every row is refused; nothing runs between the operation and the checks.
        const auto refused = [&](const QList<Row> &rows) {
            QStringList accepted;
            for (const Row &row : rows) {
                if (actions.activateAction(row.action, row.parameters).isEmpty())
                    accepted << row.action + QLatin1Char(' ') + QString::number(row.parameters.size());
            }
            return accepted;
        };
        QSignalSpy finished(&model, &AppModel::operationFinished);

        model.switchTo(model.accounts().at(0).id); // the second Account is the active one
        QVERIFY(model.switching());
        QCOMPARE(refused({{QStringLiteral("switch"), {1}},
                          {QStringLiteral("connect"), {}},
                          {QStringLiteral("disconnect"), {}},
                          {QStringLiteral("sign-out"), {1}}}),
                 QStringList());
        QVERIFY(finished.wait(20000));

        model.signOut(model.accounts().at(1).id);
        QVERIFY(model.busy());
        QCOMPARE(refused({{QStringLiteral("sign-out"), {}},
                          {QStringLiteral("sign-out"), {1}},
                          {QStringLiteral("switch"), {2}},
                          {QStringLiteral("connect"), {}}}),
                 QStringList());
        QVERIFY(finished.wait(20000));
        QCOMPARE(model.accounts().size(), 1);
    }

    // A store that cannot be listed leaves the Account list unknown, not empty: no Account is
    // added until a listing succeeds, so no two Accounts share the engine's default state.
    void accountsThatCouldNotBeListed_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("works again by the sign-in") << "recovers";
        QTest::newRow("works again when the panel opens") << "panel";
        QTest::newRow("still fails at the sign-in") << "fails";
        QTest::newRow("fails after the approval") << "fails after approval";
    }

    void accountsThatCouldNotBeListed()
    {
        QFETCH(QString, listing);
        ModelRig rig;
        QVERIFY(rig.ok);
        auto failing = std::make_shared<FailingItems>();
        rig.storeOverride = failing;
        // A Network stored earlier, on the engine's default state.
        Account stored;
        stored.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        stored.panelURL = rig.panel.baseURL().toString();
        stored.deviceID = QStringLiteral("d1");
        stored.deviceToken = QStringLiteral("t1");
        stored.created = QDateTime::currentDateTimeUtc().addDays(-1);
        AccountStore(failing).save(stored);

        failing->failAccounts = listing != u"fails after approval";
        AppModel &model = rig.makeModel();
        model.start();
        QCOMPARE(model.accountsListed(), listing == u"fails after approval");
        if (listing != u"fails after approval")
            QVERIFY(model.accounts().isEmpty());
        if (listing == u"recovers" || listing == u"panel")
            failing->failAccounts = false;

        if (listing == u"panel") {
            model.reloadAccounts();
            QVERIFY(model.accountsListed());
            QCOMPARE(model.accounts().size(), 1);
            QCOMPARE(model.accounts().first().id, stored.id);
            QCOMPARE(model.activeID(), std::optional<QString>(stored.id));
            return;
        }
        const QString notListed = QStringLiteral("Brellow could not read the Networks in the keyring, so it cannot add one now: ")
            + FailingItems::error().description();
        if (listing == u"fails") {
            model.startSignIn(std::nullopt);
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 10000));
            QCOMPARE(model.signIn().message(), notListed);
            QCOMPARE(rig.panel.requestCount(QStringLiteral("start")), 0);
            QCOMPARE(failing->read(QStringLiteral("profile:") + stored.id).has_value(), true);
            failing->failAccounts = false;
            QCOMPARE(failing->accounts(), QStringList{QStringLiteral("profile:") + stored.id});
            return;
        }
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        if (listing == u"fails after approval")
            failing->failAccounts = true;
        QVERIFY(rig.panel.approve(model.signIn().start()->userCode));
        if (listing == u"fails after approval") {
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 20000));
            QCOMPARE(model.signIn().message(), notListed);
            failing->failAccounts = false;
            QCOMPARE(failing->accounts(), QStringList{QStringLiteral("profile:") + stored.id});
            QVERIFY(rig.starts().isEmpty());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::idle) && model.isConnected(); }, 20000));
        // The stored Network keeps the engine's default state; the new one gets its own.
        const Account added = *accountWithID(model.accounts(), *model.activeID());
        QVERIFY(added.ownState);
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(model.accounts().first().id, stored.id);
        QCOMPARE(rig.starts().last().value(QStringLiteral("profile")).toString(), added.id);
    }

    // A sign-out whose keyring item cannot be deleted does not look complete: the Account would
    // come back at the next start, and the sentence says so.
    void signOutThatCannotDeleteTheItemSaysSo()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        auto failing = std::make_shared<FailingItems>();
        rig.storeOverride = failing;
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        const Account account = model.accounts().first();
        failing->failRemove = {QStringLiteral("*")};
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(std::nullopt);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.error().value_or(QStringLiteral("(none)")),
                 QStringLiteral("Signed out of ") + account.title()
                     + QStringLiteral(" here, but it could not be removed from the keyring and will come back at the next start: ")
                     + FailingItems::error().description());
        QVERIFY(failing->read(QStringLiteral("profile:") + account.id));
        QVERIFY(model.accounts().isEmpty());
    }

    void signOutNotConfirmedByTheEngine_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("ok false") << QByteArray(R"({"ok":false})");
        QTest::newRow("ok as text") << QByteArray(R"({"ok":"true"})");
        QTest::newRow("not JSON") << QByteArray("garbage");
    }

    void signOutNotConfirmedByTheEngine()
    {
        QFETCH(QByteArray, reply);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn(QStringLiteral("gridwell")));
        QVERIFY(rig.signIn());
        const Account managed = model.accounts().at(0);
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(managed.id);
        QVERIFY(finished.wait(20000));
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 10000));
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("sign_out_reply"), QString::fromUtf8(reply)}}}}));

        model.signOut(std::nullopt);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.error().value_or(QStringLiteral("(none)")), QStringLiteral("Signed out of ") + managed.title()
                     + QStringLiteral(" here, but its Panel did not confirm it removed this computer. Remove it in Gridwell."));
        QCOMPARE(model.accounts().size(), 1);
        QCOMPARE(model.activeID(), std::optional<QString>(model.accounts().first().id));
    }

    void signOutOfAnUnreachablePanelIsNotConfirmed()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 10000));
        QVERIFY(rig.panel.forceAnswer(QStringLiteral("remove"), 500));
        const Account account = model.accounts().first();
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(account.id);
        QVERIFY(finished.wait(30000));
        QCOMPARE(model.error().value_or(QStringLiteral("(none)")), QStringLiteral("Signed out of ") + account.title()
                     + QStringLiteral(" here, but its Panel did not confirm it removed this computer. Remove it in the console."));
        QVERIFY(model.accounts().isEmpty());
        // The engine ran once to sign the Account out (it has no profile of its own).
        const QJsonObject last = rig.starts().last();
        QCOMPARE(last.value(QStringLiteral("sign_out")).toString(), QStringLiteral("1"));
        QVERIFY(!last.contains(QStringLiteral("forget")));
    }

    void restartKeepsTheTunnelAndSendsTheTokenOnce()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        rig.makeModel().start();
        QVERIFY(rig.signIn());
        const QString id = *rig.model->activeID();

        AppModel &restarted = rig.makeModel();
        restarted.start();
        QVERIFY(QTest::qWaitFor([&] { return !restarted.startupTask().isRunning(); }, 20000));
        QVERIFY(restarted.isConnected());
        QCOMPARE(restarted.activeID(), std::optional<QString>(id));
        QCOMPARE(rig.messageCommands().count(QStringLiteral("token")), 1);
        QCOMPARE(rig.starts().size(), 1);
    }

    void garbageStatusKeepsThePreviousStatus()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        TestSupport::await(model.refresh());
        QVERIFY(model.engine());
        const EngineStatus before = *model.engine();
        const QList<Account> accounts = model.accounts();
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("garbage_status"), true}}}}));
        TestSupport::await(model.refresh());
        QCOMPARE(model.engine(), std::optional<EngineStatus>(before));
        QCOMPARE(model.accounts(), accounts);
    }

    void connectRefusesAnUntrustedPanel()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        Account account;
        account.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        account.panelURL = QStringLiteral("https://evil.example");
        account.deviceID = QStringLiteral("d1");
        account.deviceToken = QStringLiteral("t1");
        account.created = QDateTime::currentDateTimeUtc();
        AccountStore(rig.items).save(account);
        AppModel &model = rig.makeModel();
        model.loadAccounts();
        model.setConnected(true);
        QCOMPARE(model.error(), std::optional<QString>(AccountError::panelNotAllowed(account.panelURL).description()));
        QTest::qWait(300);
        QVERIFY(rig.starts().isEmpty());
    }

    void noAccountsMeansNothingToConnect()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.loadAccounts();
        QVERIFY(!model.activeAccount());
        QVERIFY(!model.consoleURL());
        model.setConnected(true);
        QVERIFY(!model.error());
    }

    void usageEventsFollowStatusSteps_data()
    {
        QTest::addColumn<QList<VPNStatus>>("steps");
        QTest::addColumn<QStringList>("events");
        using S = VPNStatus;
        QTest::newRow("connected, disconnected") << QList<S>{S::connected, S::disconnected} << QStringList{"disconnected"};
        QTest::newRow("through disconnecting") << QList<S>{S::connected, S::disconnecting, S::disconnected} << QStringList{};
        QTest::newRow("invalid to connected") << QList<S>{S::invalid, S::connecting, S::connected} << QStringList{"connected"};
        QTest::newRow("reasserting") << QList<S>{S::connected, S::reasserting, S::connected} << QStringList{"connected"};
        QTest::newRow("stays connected") << QList<S>{S::connected, S::connected} << QStringList{};
    }

    void usageEventsFollowStatusSteps()
    {
        QFETCH(QList<VPNStatus>, steps);
        QFETCH(QStringList, events);
        QStringList sent;
        for (qsizetype i = 1; i < steps.size(); ++i) {
            if (const auto event = AppModel::usageEventForStatusChange(steps.at(i - 1), steps.at(i)))
                sent << rawValue(*event);
        }
        QCOMPARE(sent, events);
    }
};

QTEST_MAIN(AppModelTest)
#include "tst_app_model.moc"
