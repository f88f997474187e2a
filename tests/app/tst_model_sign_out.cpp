// Sign-out through the Panel (the tunnel is off) over the real parts: the Panel removes this
// computer, and the engine runs once to sign the Account out of its state, forgetting that
// state when the Account has a profile of its own.
#include "ModelRigTools.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

class ModelSignOutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void signOutThroughThePanelRunsTheEngineOnce_data()
    {
        QTest::addColumn<bool>("ownState"); // the Account signed out has a profile of its own
        QTest::newRow("own state: forgotten") << true;
        QTest::newRow("default state") << false;
    }

    void signOutThroughThePanelRunsTheEngineOnce()
    {
        QFETCH(bool, ownState);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const Account defaultState = model.accounts().at(0);
        const Account own = model.accounts().at(1);
        QVERIFY(!defaultState.ownState && own.ownState);
        const QString profileFile = rig.engine.stateDir() + QStringLiteral("/profiles/") + own.id + QStringLiteral(".json");
        QVERIFY(QFile::exists(profileFile));

        // The tunnel off: the sign-out goes through the Panel, whichever Account it is.
        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
        const Account leaving = ownState ? own : defaultState;
        const Account staying = ownState ? defaultState : own;
        const int removals = rig.panel.requestCount(QStringLiteral("remove"));
        const int starts = rig.starts().size();

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(leaving.id);
        QVERIFY(finished.wait(30000));
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QCOMPARE(rig.panel.requestCount(QStringLiteral("remove")), removals + 1);

        QCOMPARE(rig.starts().size(), starts + 1);
        const QJsonObject options = rig.starts().last();
        QCOMPARE(options.value(QStringLiteral("sign_out")).toString(), QStringLiteral("1"));
        QCOMPARE(options.value(QStringLiteral("device_id")).toString(), leaving.deviceID);
        QCOMPARE(options.value(QStringLiteral("device_token")).toString(), leaving.deviceToken);
        QVERIFY(!options.value(QStringLiteral("profiles")).toString().contains(leaving.id));
        if (ownState) {
            QCOMPARE(options.value(QStringLiteral("profile")).toString(), own.id);
            QCOMPARE(options.value(QStringLiteral("forget")).toString(), QStringLiteral("1"));
            QVERIFY(!QFile::exists(profileFile));
        } else {
            QVERIFY(!options.contains(QStringLiteral("profile")));
            QVERIFY(!options.contains(QStringLiteral("forget")));
            QVERIFY(QFile::exists(profileFile));
        }
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));

        QCOMPARE(model.accounts(), QList<Account>{staying});
        QCOMPARE(model.activeID(), std::optional<QString>(staying.id));
        QVERIFY(!rig.keyring->read(AccountStore::key(leaving.id)));
        QVERIFY(rig.keyring->read(AccountStore::key(staying.id)));
    }
};

QTEST_MAIN(ModelSignOutTest)
#include "tst_model_sign_out.moc"
