#include "PanelRig.h"
#include <QSignalSpy>
#include <QTest>

// The panel's header and Account list against the real model: what they show in each state,
// the Account switch by row and by key, and the sign-outs with their alert.
class PanelAccountsTest : public QObject
{
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("hasAccount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("accessibleName");

        AppModel::Sample signedOut;
        QTest::newRow("no Account, idle") << signedOut << false << "Brellow" << "Not signed in" << false << "" << "Brellow, Not signed in";
        AppModel::Sample signingIn;
        signingIn.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("no Account, signing in") << signingIn << false << "Brellow" << "Signing in" << false << "" << "Brellow, Signing in";

        const Account home = SampleData::homeAccount();
        QTest::newRow("own Network") << connectedHome() << true << home.title() << home.subtitle() << false << home.initial()
                                     << home.title() + ", " + home.subtitle() + ". Accounts";
        const Account partner = SampleData::partnerAccount();
        QTest::newRow("partner's Network") << withAccounts({partner}, 0) << true << partner.title() << partner.subtitle() << true
                                           << partner.initial() << partner.title() + ", " + partner.subtitle() + ". Accounts";
    }

    void header()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.accounts()->hasAccount(), "hasAccount");
        QTEST(panel.accounts()->headerTitle(), "title");
        QTEST(panel.accounts()->headerSubtitle(), "subtitle");
        QTEST(panel.accounts()->headerManaged(), "managed");
        QTEST(panel.accounts()->headerInitial(), "initial");
        QTEST(panel.accounts()->headerAccessibleName(), "accessibleName");
    }

    // The header row opens and closes the list; the chevron turns with it, and so does the tip.
    void headerToggles()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QSignalSpy spy(panel.accounts(), &PanelAccountsSection::showAccountsChanged);
        QCOMPARE(panel.accounts()->showAccounts(), false);
        QCOMPARE(panel.accounts()->headerHelp(), QStringLiteral("Show accounts"));
        QCOMPARE(panel.accounts()->chevronRotation(), 0.0);
        panel.accounts()->toggleAccounts();
        QCOMPARE(panel.accounts()->showAccounts(), true);
        QCOMPARE(panel.accounts()->headerHelp(), QStringLiteral("Hide accounts"));
        QCOMPARE(panel.accounts()->chevronRotation(), 180.0);
        panel.accounts()->toggleAccounts();
        QCOMPARE(panel.accounts()->showAccounts(), false);
        QCOMPARE(spy.count(), 2);
    }

    // The last Account signed out with the list open: the list folds, so the panel shows the
    // sign-in prompt alone, not "Add Network…" above "Sign In…".
    void lastSignOutFoldsTheList()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.accounts()->setShowAccounts(true);
        model->showSample(AppModel::Sample{});
        QVERIFY(panel.signIn()->signInPromptShown());
        QCOMPARE(panel.accounts()->showAccounts(), false);
    }

    // Without an Account the header is no button: nothing opens.
    void brandHeaderDoesNotToggle()
    {
        const auto model = sampleModel(AppModel::Sample{});
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.accounts()->toggleAccounts();
        QCOMPARE(panel.accounts()->showAccounts(), false);
    }

    void accountList_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("hints");

        const QList<Account> ten = numberedAccounts(11);
        const auto idsBut = [&](int count, int active) {
            QStringList ids;
            for (int i = 0; i < count; ++i) {
                if (i != active)
                    ids << ten.at(i).id;
            }
            return ids;
        };
        QTest::newRow("one Account: no other rows") << 1 << 0 << QStringList() << QStringList();
        QTest::newRow("three, the second active") << 3 << 1 << idsBut(3, 1) << QStringList{"Ctrl+1", "Ctrl+3"};
        QTest::newRow("three, the first active") << 3 << 0 << idsBut(3, 0) << QStringList{"Ctrl+2", "Ctrl+3"};
        QTest::newRow("eleven: the tenth and eleventh have no hint")
            << 11 << 0 << idsBut(11, 0)
            << QStringList{"Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6", "Ctrl+7", "Ctrl+8", "Ctrl+9", "", ""};
        QTest::newRow("eleven, the last active") << 11 << 10 << idsBut(11, 10)
                                                 << QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5",
                                                                "Ctrl+6", "Ctrl+7", "Ctrl+8", "Ctrl+9", ""};
    }

    void accountList()
    {
        QFETCH(int, count);
        QFETCH(int, active);
        const QList<Account> accounts = numberedAccounts(count);
        const auto model = sampleModel(withAccounts(accounts, active));
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(rowValues(panel, QStringLiteral("id")), "ids");
        QTEST(rowValues(panel, QStringLiteral("hint")), "hints");
        for (const QVariant &value : panel.accounts()->accountRows()) {
            const QVariantMap row = value.toMap();
            const QString title = row.value(QStringLiteral("title")).toString();
            QVERIFY(title.startsWith(QStringLiteral("net")));
            QCOMPARE(row.value(QStringLiteral("help")).toString(), QStringLiteral("Connect to ") + title);
            QCOMPARE(row.value(QStringLiteral("accessibleName")).toString(),
                     title + ", " + row.value(QStringLiteral("subtitle")).toString() + ". Connect");
            QCOMPARE(row.value(QStringLiteral("signOutTitle")).toString(), QStringLiteral("Sign Out of %1…").arg(title));
            QCOMPARE(row.value(QStringLiteral("enabled")).toBool(), true);
        }
        QCOMPARE(panel.accounts()->signOutActiveTitle(), QStringLiteral("Sign Out of %1…").arg(accounts.at(active).title()));
        QVERIFY(panel.accounts()->signOutActiveEnabled());
        QVERIFY(panel.accounts()->addNetworkEnabled());
    }

    // A partner's Account draws its tile managed; the others not.
    void accountTiles()
    {
        const auto model = sampleModel(withAccounts(SampleData::threeAccountList(), 0));
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(rowFlags(panel, QStringLiteral("managed")), (QList<bool>{true, false}));
        QCOMPARE(rowValues(panel, QStringLiteral("initial")),
                 (QStringList{SampleData::partnerAccount().initial(), SampleData::labAccount().initial()}));
    }

    void signOutTexts_data()
    {
        QTest::addColumn<Account>("account");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");

        const Account home = SampleData::homeAccount();
        const Account partner = SampleData::partnerAccount();
        QTest::newRow("own Network") << home << "Sign out of " + home.title() + "?"
                                     << thisComputerLeaves + "You can sign in again at any time.";
        QTest::newRow("partner's Network") << partner << "Sign out of " + partner.title() + "?"
                                           << thisComputerLeaves + "To join again, connect it from Gridwell.";
    }

    void signOutTexts()
    {
        QFETCH(Account, account);
        QTEST(PanelAccountsSection::signOutMessage(account), "message");
        QTEST(PanelAccountsSection::signOutInformativeText(account), "informative");
    }

    // Ctrl+n reaches the Account at position n, the active one included; beyond them nothing.
    void shortcutTargets_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("switching"); // the title a switch began for, or empty

        const QList<Account> three = SampleData::threeAccountList();
        QTest::newRow("Ctrl+0") << 0 << "";
        QTest::newRow("Ctrl+1") << 1 << "";              // the active, connected one: nothing to do
        QTest::newRow("Ctrl+2") << 2 << three.at(1).title();
        QTest::newRow("Ctrl+3") << 3 << three.at(2).title();
        QTest::newRow("Ctrl+4, only three Accounts") << 4 << "";
        QTest::newRow("Ctrl+10") << 10 << "";
    }

    void shortcutTargets()
    {
        QFETCH(int, n);
        const auto model = sampleModel(withAccounts(SampleData::threeAccountList(), 0));
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.accounts()->shortcut(n);
        QTEST(model->switching().value_or(QString()), "switching");
        // Let a started switch end (it fails fast without an engine) before the model goes.
        QVERIFY(QTest::qWaitFor([&] { return !model->switching(); }, 30000));
    }

    // A confirmed sign-out reaches the model; a cancelled one does not.
    void signOutNeedsConfirmation_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Sign Out") << true;
        QTest::newRow("Cancel") << false;
    }

    void signOutNeedsConfirmation()
    {
        QFETCH(bool, answer);
        const auto model = sampleModel(withAccounts(SampleData::threeAccountList(), 0));
        Outside outside;
        outside.answer = answer;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.accounts()->signOutOf(SampleData::labAccount().id);
        QCOMPARE(outside.confirmed, QStringList{SampleData::labAccount().title()});
        QCOMPARE(model->busy(), answer);
        QVERIFY(QTest::qWaitFor([&] { return !model->busy(); }, 30000));
    }

    // The alert answers later: while it is open the model goes on. A switch that began
    // meanwhile turns the confirmed sign-out of another Account down, as its row would be; an
    // Account gone meanwhile is not signed out again; a view model gone meanwhile hears nothing.
    void alertAnswerMeetsTheStateOfItsTime()
    {
        const auto model = sampleModel(withAccounts(SampleData::threeAccountList(), 0));
        Outside outside;
        PanelViewModel::Hooks hooks = outside.hooks();
        std::function<void(bool)> reply;
        hooks.confirmSignOut = [&](const Account &, std::function<void(bool)> answer) { reply = std::move(answer); };
        auto panel = std::make_unique<PanelViewModel>(*model, nullptr, hooks);
        QSignalSpy finished(model.get(), &AppModel::operationFinished);
        panel->accounts()->signOutOf(SampleData::labAccount().id);
        QVERIFY(reply);
        QVERIFY(!model->busy());
        model->switchTo(SampleData::partnerAccount().id);
        QVERIFY(model->switching());
        reply(true);
        QVERIFY(QTest::qWaitFor([&] { return model->queue().isIdle(); }, 30000));
        // The switch was the only operation: no sign-out was queued behind it.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(model->accounts().size(), 3);

        // Asked about an Account that then went: the late "Sign Out" does nothing.
        reply = {};
        panel->accounts()->signOutOf(SampleData::labAccount().id);
        QVERIFY(reply);
        AppModel::Sample fewer = withAccounts({SampleData::homeAccount(), SampleData::partnerAccount()}, 0);
        model->showSample(fewer);
        reply(true);
        QVERIFY(!model->busy());
        QCOMPARE(model->accounts().size(), 2);

        // The panel went while the alert was open: the answer reaches nobody.
        reply = {};
        panel->accounts()->signOutOfActive();
        QVERIFY(reply);
        panel.reset();
        reply(true);
        QVERIFY(!model->busy());
    }

    // Without an alert nothing is ever confirmed.
    void noAlertNoSignOut()
    {
        const auto model = sampleModel(withAccounts(SampleData::threeAccountList(), 0));
        Outside outside;
        PanelViewModel::Hooks hooks = outside.hooks();
        hooks.confirmSignOut = nullptr;
        PanelViewModel panel(*model, nullptr, hooks);
        panel.accounts()->signOutOfActive();
        panel.accounts()->signOutOf(SampleData::labAccount().id);
        QVERIFY(!model->busy());
        QCOMPARE(model->accounts().size(), 3);
    }
};

QTEST_MAIN(PanelAccountsTest)
#include "tst_panel_accounts.moc"
