#include "PanelRig.h"
#include "ModelRig.h"
#include "ModelRigTools.h"

#include <QSignalSpy>
#include <QTest>

// The panel's view model as a whole against the real model: every section follows the model,
// and the guards hold across the sections while a switch, sign-in or sign-out runs.
class PanelViewModelTest : public QObject
{
    Q_OBJECT

private slots:
    // The guards of the list while something runs, straight from the model's published state.
    void guards_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("addNetwork");
        QTest::addColumn<bool>("signOutActive");
        QTest::addColumn<bool>("connectSwitch");

        AppModel::Sample idle = withAccounts(SampleData::threeAccountList(), 0);
        QTest::newRow("nothing runs") << idle << true << true << true << true;
        AppModel::Sample switching = idle;
        switching.switching = SampleData::partnerAccount().title();
        switching.previewConnected = false;
        QTest::newRow("a switch runs") << switching << false << true << true << false;
        AppModel::Sample signingIn = idle;
        signingIn.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("a sign-in runs") << signingIn << true << false << true << true;
    }

    void guards()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QFETCH(bool, rows);
        QCOMPARE(rowFlags(panel, QStringLiteral("enabled")), (QList<bool>{rows, rows}));
        QCOMPARE(rowFlags(panel, QStringLiteral("signOutEnabled")), (QList<bool>{rows, rows}));
        QTEST(panel.accounts()->addNetworkEnabled(), "addNetwork");
        QTEST(panel.accounts()->signOutActiveEnabled(), "signOutActive");
        QTEST(panel.connection()->switchEnabled(), "connectSwitch");
    }

    // Each section the view reads is a property of the panel's view model, and each follows a
    // change of the model: a sign-out that leaves no Account changes what every section shows.
    void everySectionFollowsTheModel_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");

        QTest::newRow("header") << "accounts" << "hasAccount" << QVariant(true) << QVariant(false);
        QTest::newRow("sign-in prompt") << "signIn" << "signInPromptShown" << QVariant(false) << QVariant(true);
        QTest::newRow("connect row") << "connection" << "networkShown" << QVariant(true) << QVariant(false);
        QTest::newRow("lists") << "lists" << "listsShown" << QVariant(true) << QVariant(false);
        QTest::newRow("commands") << "commands" << "consoleShown" << QVariant(true) << QVariant(false);
    }

    void everySectionFollowsTheModel()
    {
        QFETCH(QString, section);
        QFETCH(QString, property);
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QObject *shown = panel.property(qPrintable(section)).value<QObject *>();
        QVERIFY(shown);
        QSignalSpy changed(shown, SIGNAL(changed()));
        QTEST(shown->property(qPrintable(property)), "before");
        model->showSample(AppModel::Sample{});
        QVERIFY(changed.count() >= 1);
        QTEST(shown->property(qPrintable(property)), "after");
    }

    // The real flows: while a switch runs the other Accounts' rows, the switch and the shortcuts
    // are off and the skeleton stands in; while a sign-out runs, both sign-outs are off.
    void guardsFollowTheRunningFlows()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        QCOMPARE(model.accounts().size(), 2);
        const Account first = model.accounts().at(0);
        const Account second = model.accounts().at(1);
        QCOMPARE(model.activeAccount()->id, second.id);
        Outside outside;
        outside.answer = true;
        PanelViewModel panel(model, nullptr, outside.hooks());
        QCOMPARE(rowFlags(panel, QStringLiteral("enabled")), QList<bool>{true});
        QSignalSpy rowsChanged(panel.accounts(), &PanelAccountsSection::accountRowsChanged);

        panel.accounts()->shortcut(1);
        QCOMPARE(model.switching(), first.title());
        QCOMPARE(rowFlags(panel, QStringLiteral("enabled")), QList<bool>{false});
        QVERIFY(rowsChanged.count() >= 1);
        QVERIFY(!panel.connection()->switchEnabled());
        QVERIFY(panel.connection()->switchOn());
        QVERIFY(panel.lists()->skeletonShown());
        QVERIFY(!panel.lists()->listsShown());
        QCOMPARE(panel.connection()->stateWord(), QStringLiteral("Switching…"));
        QVERIFY(panel.accounts()->signOutActiveEnabled());
        // A second shortcut while the switch runs does nothing.
        panel.accounts()->shortcut(2);
        QCOMPARE(model.switching(), first.title());
        QVERIFY(QTest::qWaitFor([&] { return !model.switching() && model.isConnected(); }, 30000));
        QCOMPARE(model.activeAccount()->id, first.id);
        QCOMPARE(rowValues(panel, QStringLiteral("id")), QStringList{second.id});
        QCOMPARE(rowFlags(panel, QStringLiteral("enabled")), QList<bool>{true});
        QVERIFY(panel.connection()->switchEnabled());

        panel.accounts()->signOutOf(second.id);
        QCOMPARE(outside.confirmed, QStringList{second.title()});
        QVERIFY(model.busy());
        QVERIFY(!panel.accounts()->signOutActiveEnabled());
        QCOMPARE(rowFlags(panel, QStringLiteral("signOutEnabled")), QList<bool>{false});
        QVERIFY(!panel.connection()->switchEnabled());
        QVERIFY(panel.accounts()->addNetworkEnabled());
        // A second sign-out is refused before it asks.
        panel.accounts()->signOutOfActive();
        QCOMPARE(outside.confirmed.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !model.busy(); }, 30000));
        QCOMPARE(model.accounts().size(), 1);
        QCOMPARE(panel.accounts()->accountRows(), QVariantList());
    }
};

QTEST_MAIN(PanelViewModelTest)
#include "tst_panel_view_model.moc"
