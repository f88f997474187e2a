// The sign-in flow of the model over the real parts: the loopback listener of a sign-in ends
// with it however it ends, credentials without a Panel URL are filed under the default Panel,
// and a sign-in cancelled while it connects stays cancelled.
#include "ModelRigTools.h"

#include <QSignalSpy>
#include <QTest>

using namespace ModelRigTools;

class ModelSignInTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The listener that proves the sign-in to the Panel's page accepts connections while the
    // code is shown, and is closed once the sign-in ends, whichever way.
    void loopbackListenerClosesWithTheSignIn_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("denied") << "deny";
        QTest::newRow("expired") << "expire";
        QTest::newRow("approved") << "approve";
    }

    void loopbackListenerClosesWithTheSignIn()
    {
        QFETCH(QString, ending);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const QString code = model.signIn().start()->userCode;
        const std::optional<quint16> port = loopbackPort(rig, code);
        QVERIFY2(port, "the sign-in offered no loopback listener");
        QVERIFY(accepts(*port));

        if (ending == u"cancel") {
            model.cancelSignIn();
            QVERIFY(model.signIn().is(SignIn::Case::idle));
        } else if (ending == u"deny" || ending == u"expire") {
            QVERIFY(ending == u"deny" ? rig.panel.deny(code) : rig.panel.expire(code));
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 20000));
        } else {
            QVERIFY(rig.panel.approve(code));
            QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::idle) && model.isConnected(); }, 20000));
        }
        QVERIFY2(QTest::qWaitFor([&] { return !accepts(*port); }, 10000), "the loopback listener is still open");
    }

    // Credentials that name no Panel belong to the Panel the sign-in started at: its URL as
    // configured, without a trailing "/".
    void credentialsWithoutAPanelURL_data()
    {
        QTest::addColumn<QString>("suffix"); // appended to panel-sim's URL for the default Panel
        QTest::newRow("as configured") << QString();
        QTest::newRow("configured with a trailing slash") << QStringLiteral("/");
    }

    void credentialsWithoutAPanelURL()
    {
        QFETCH(QString, suffix);
        ModelRig rig;
        QVERIFY(rig.ok);
        const QString panel = rig.panel.baseURL().toString();
        QVERIFY(!panel.endsWith(u'/'));
        qputenv("BRELLOW_PANEL_URL", (panel + suffix).toUtf8());
        AppModel &model = rig.makeModel();
        model.start();
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        QVERIFY(rig.panel.approve(model.signIn().start()->userCode, QJsonValue(QJsonValue::Null)));
        QVERIFY2(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::idle) && model.isConnected(); }, 20000),
                 qPrintable(model.signIn().message()));

        QCOMPARE(model.accounts().size(), 1);
        const Account account = model.accounts().first();
        QCOMPARE(account.panelURL, panel);
        QCOMPARE(Account::fromJson(rig.keyring->read(AccountStore::key(account.id)).value_or(QByteArray()))->panelURL, panel);
        QCOMPARE(rig.starts().last().value(QStringLiteral("panel_url")).toString(), panel);
    }

    // Cancelled while it connects (the old tunnel is still stopping): the sign-in is over at
    // once and stays over. Its Account was stored before the cancel and stays listed, but the
    // cancelled sign-in starts no tunnel for it and does not make it active when the old
    // tunnel stops later.
    void cancelWhileConnecting()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel(5);
        model.start();
        QVERIFY(rig.signIn());
        const QString first = *model.activeID();
        const int starts = rig.starts().size();
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("never_stop"), true}}}}));

        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const QString code = model.signIn().start()->userCode;
        const std::optional<quint16> port = loopbackPort(rig, code);
        QVERIFY(port);
        QVERIFY(rig.panel.approve(code));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::connecting); }, 20000));

        model.cancelSignIn();
        QVERIFY(model.signIn().is(SignIn::Case::idle));
        QCOMPARE(rig.window.calls.last(), QStringLiteral("hide"));
        rig.window.calls.clear();

        // The old tunnel stops after all, while the cancelled sign-in still waits for it.
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("never_stop"), false}}}}));
        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
        // The sign-in's task has ended when its listener is closed.
        // (It closes it last, after any start it made has been answered, and so recorded.)
        QVERIFY2(QTest::qWaitFor([&] { return !accepts(*port); }, 20000), "the cancelled sign-in is still running");

        QVERIFY(model.signIn().is(SignIn::Case::idle));
        QCOMPARE(rig.window.calls, QStringList());
        QVERIFY(!model.error());
        QCOMPARE(model.accounts().size(), 2);
        QCOMPARE(rig.starts().size(), starts);
        QCOMPARE(model.activeID(), std::optional<QString>(first));
    }
};

QTEST_MAIN(ModelSignInTest)
#include "tst_model_sign_in.moc"
