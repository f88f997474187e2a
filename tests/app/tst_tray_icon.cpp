// The tray icon over the real model: the image follows the icon state, the tooltip carries the
// item's label and accessible name, and the context menu offers the Networks and the commands.
#include "ModelRigTools.h"

#include "tray/TrayIcon.h"
#include "ui/MenuIcon.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

using namespace ModelRigTools;

namespace {

// Rendering at one fixed size gives images that can be compared pixel by pixel, whatever sizes the
// icon itself holds.
QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(QSize(22, 22)).toImage();
}

// Separators become dashes, so one list comparison checks the wording, the order and the grouping
// of the menu.
QStringList menuTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// The match is on the action's raw text, so a title with an ampersand is looked up in its escaped
// form, "R&&D Lab". The result is null when nothing matches, and most callers use it unchecked:
// they first have to know that the menu holds the entry.
QAction *menuAction(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The network's name is set on the local copy, so the account has to be saved to the rig's keyring
// afterwards for a model to read it. Tests call this before the model loads its accounts.
Account storeNamed(ModelRig &rig, const QString &network, const QString &created)
{
    Account account = storeAccount(rig, rig.panel.baseURL().toString(), false, created);
    account.network = network;
    AccountStore(rig.keyring).save(account);
    return account;
}

} // namespace

// Tests that need a model build their own ModelRig, so no accounts or sign-in state carry over
// between them. The tray is declared after the rig and so destroyed first, while the model it was
// given still exists.
class TrayIconTest : public QObject
{
    Q_OBJECT

private slots:
    void toolTip_data()
    {
        QTest::addColumn<QString>("labelTitle");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("toolTip");
        // Without a title there is no leading line break: the accessible name stands alone.
        QTest::newRow("no title") << "" << "Brellow, not signed in" << "Brellow, not signed in";
        QTest::newRow("title") << "Acme Corporat…" << "Brellow, Acme Corporation Network, connected"
                               << "Acme Corporat…\nBrellow, Acme Corporation Network, connected";
    }

    void toolTip()
    {
        QFETCH(QString, labelTitle);
        QFETCH(QString, accessibleName);
        QFETCH(QString, toolTip);
        QCOMPARE(TrayIcon::toolTip(labelTitle, accessibleName), toolTip);
    }

    // The label over the model's Accounts: none, one (no title beside the icon), two (the
    // active title, shortened).
    void labelFollowsTheAccounts_data()
    {
        QTest::addColumn<QStringList>("networks");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("none") << QStringList{} << "Brellow, not signed in";
        // With a single account the first line is left out, although the name is just as long as
        // in the next row.
        QTest::newRow("one") << QStringList{"Acme Corporation Network"} << "Brellow, Acme Corporation Network, not connected";
        QTest::newRow("two, long title") << QStringList{"Acme Corporation Network", "Home"}
                                         << "Acme Corporat…\nBrellow, Acme Corporation Network, not connected";
        // Fourteen characters is the longest title kept whole. The 24-character name above becomes
        // 13 characters plus the ellipsis, again 14, while the accessible name keeps it in full.
        QTest::newRow("two, 14 characters") << QStringList{"Fourteen chars", "Home"}
                                            << "Fourteen chars\nBrellow, Fourteen chars, not connected";
    }

    void labelFollowsTheAccounts()
    {
        QFETCH(QStringList, networks);
        QFETCH(QString, toolTip);
        ModelRig rig;
        QVERIFY(rig.ok);
        // The index becomes the month, so the first name gets 2024-01-01 and the second
        // 2024-02-01. That makes the first one the oldest, which the check of the active account
        // relies on. The single-digit pattern allows at most nine names.
        for (qsizetype i = 0; i < networks.size(); ++i)
            storeNamed(rig, networks.at(i), QStringLiteral("2024-0%1-01T00:00:00Z").arg(i + 1));
        AppModel &model = rig.makeModel();
        // The tray is created before the accounts load, so the expected tooltip appears only if
        // the tray follows the model's changes.
        TrayIcon tray(model, {});
        model.loadAccounts();
        QVERIFY(QTest::qWaitFor([&] { return model.accounts().size() == networks.size(); }, 10000));
        if (!networks.isEmpty()) {
            // The active account is an optional and has to hold a value before the next line
            // dereferences it.
            QVERIFY(QTest::qWaitFor([&] { return model.activeAccount().has_value(); }, 10000));
            QCOMPARE(model.activeAccount()->title(), networks.first()); // the oldest is active
        }
        QCOMPARE(tray.icon().toolTip(), toolTip);
    }

    void imageFollowsTheIconState()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        storeNamed(rig, QStringLiteral("Home"), QStringLiteral("2024-01-01T00:00:00Z"));
        AppModel &model = rig.makeModel();
        TrayIcon tray(model, {});
        const QImage disconnected = imageOf(MenuIcon::image(MenuIcon::State::disconnected));
        const QImage connected = imageOf(MenuIcon::image(MenuIcon::State::connected));
        // If both states rendered alike, the comparisons below would pass whatever the tray
        // showed.
        QVERIFY(disconnected != connected);
        QCOMPARE(imageOf(tray.icon().icon()), disconnected);
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000));
        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.iconState() == AppModel::IconState::connected; }, 20000));
        // The wait above is on the model alone; the tray gets none of its own and must already
        // show the new state.
        QCOMPARE(imageOf(tray.icon().icon()), connected);
        QCOMPARE(tray.icon().toolTip(), QStringLiteral("Brellow, Home, connected"));
    }

    void menuOffersTheNetworksAndCommands()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        const Account first = storeNamed(rig, QStringLiteral("Home"), QStringLiteral("2024-01-01T00:00:00Z"));
        const Account second = storeNamed(rig, QStringLiteral("R&D Lab"), QStringLiteral("2024-02-01T00:00:00Z"));
        AppModel &model = rig.makeModel();
        // The hooks capture these counters by reference, so they are declared before the tray and
        // outlive it.
        int opened = 0, settings = 0, quits = 0;
        TrayIcon tray(model, TrayIcon::Hooks{.togglePanel = {},
                                             .openPanel = [&] { ++opened; },
                                             .showSettings = [&] { ++settings; },
                                             .quit = [&] { ++quits; }});
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning() && model.accounts().size() == 2; }, 20000));
        // Eight entries are the two Networks, four commands and two separators. The menu has its
        // own wait because the model's list can be complete before the menu shows it.
        QVERIFY(QTest::qWaitFor([&] { return menuTexts(tray.menu()).size() == 8; }, 5000));
        // An ampersand in a title is shown, not taken as a mnemonic.
        QCOMPARE(menuTexts(tray.menu()), (QStringList{"Open Brellow", "—", "Home", "R&&D Lab", "Add Network…", "—", "Settings…", "Quit Brellow"}));
        // Home has the earlier creation date, so it is the active Network and carries the check
        // mark.
        QVERIFY(menuAction(tray.menu(), QStringLiteral("Home"))->isChecked());
        QVERIFY(!menuAction(tray.menu(), QStringLiteral("R&&D Lab"))->isChecked());
        QVERIFY(menuAction(tray.menu(), QStringLiteral("Add Network…"))->isEnabled());

        // Triggering an action runs its hook directly without opening the menu, so the counters
        // can be compared at once.
        menuAction(tray.menu(), QStringLiteral("Open Brellow"))->trigger();
        menuAction(tray.menu(), QStringLiteral("Settings…"))->trigger();
        menuAction(tray.menu(), QStringLiteral("Quit Brellow"))->trigger();
        QCOMPARE(opened, 1);
        QCOMPARE(settings, 1);
        QCOMPARE(quits, 1);

        // Choosing the other Network switches to it; the menu then checks it.
        menuAction(tray.menu(), QStringLiteral("R&&D Lab"))->trigger();
        QVERIFY(QTest::qWaitFor([&] { return model.activeID() == second.id && !model.switching(); }, 20000));
        QVERIFY(QTest::qWaitFor([&] {
            // The row is looked up again on each poll, since an update may replace the menu's
            // actions; a missing row just means waiting longer.
            QAction *row = menuAction(tray.menu(), QStringLiteral("R&&D Lab"));
            return row && row->isChecked() && !menuAction(tray.menu(), QStringLiteral("Home"))->isChecked();
        }, 5000));
        Q_UNUSED(first);
    }

    // While a sign-in runs, "Add Network…" is off, as in the panel.
    void addNetworkFollowsTheGuards()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        TrayIcon tray(model, {});
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000));
        menuAction(tray.menu(), QStringLiteral("Add Network…"))->trigger();
        // The model leaves idle first and the menu follows, so each has its own wait and a timeout
        // shows which of the two failed.
        QVERIFY(QTest::qWaitFor([&] { return !model.signIn().is(SignIn::Case::idle); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !menuAction(tray.menu(), QStringLiteral("Add Network…"))->isEnabled(); }, 5000));
        model.cancelSignIn();
        QVERIFY(QTest::qWaitFor([&] { return menuAction(tray.menu(), QStringLiteral("Add Network…"))->isEnabled(); }, 5000));

        // A menu still showing "Add Network…" enabled when a sign-in link arrives: choosing it then
        // does not overrun the link's confirmation with a plain sign-in.
        QAction *stale = menuAction(tray.menu(), QStringLiteral("Add Network…"));
        // No events are processed between taking the action above and triggering it below, so an
        // update of the menu that waits for the event loop cannot come in between.
        model.openLink(QUrl(QStringLiteral("brellow://sign-in?client=gridwell")));
        QVERIFY(model.signIn().is(SignIn::Case::confirming));
        stale->trigger();
        QVERIFY(model.signIn().is(SignIn::Case::confirming));
    }
};

// QMenu and QSystemTrayIcon need a QApplication, which this macro creates when the test is built
// with Qt Widgets.
QTEST_MAIN(TrayIconTest)
#include "tst_tray_icon.moc"
