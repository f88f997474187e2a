/*
 * Builds a PanelViewModel over a sample model, calls its commands section and compares both the
 * texts it shows and the requests it sends out. Those requests go through the hooks of an Outside
 * object, whose lists and counters the tests read afterwards. Qt Test runs a slot ending in _data
 * first and then the slot of the same name once per row. In each test the model, the updater and
 * the Outside are declared before the panel, so they are destroyed after it.
 */
#include "PanelRig.h"
#include "update/Updater.h"

#include <QSignalSpy>
#include <QTest>

// The panel's commands against the real model and updater: the console, the update command
// and what each command asks of the desktop.
class PanelCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // "Open Console" shows only for a Network with a console, and opens it.
    void console_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("help");

        QTest::newRow("own Network") << connectedHome() << true
                                     << QStringLiteral("Manage %1 in the browser").arg(SampleData::homeAccount().title());
        // The help text names the Network even where the command is hidden; only without an
        // Account, as in the last row, does it fall back to words for any Network.
        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = SampleData::partnerStatus();
        QTest::newRow("partner's Network") << partner << false
                                           << QStringLiteral("Manage %1 in the browser").arg(SampleData::partnerAccount().title());
        QTest::newRow("no Account") << AppModel::Sample{} << false << "Manage the Network in the browser";
    }

    void console()
    {
        QFETCH(AppModel::Sample, sample);
        QFETCH(bool, shown);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.commands()->consoleShown(), shown);
        QTEST(panel.commands()->consoleHelp(), "help");
        panel.commands()->openConsole();
        // The command was called even where it is hidden, so the empty list shows that it checks
        // for a console itself. The conditional evaluates only the chosen side, so the optional
        // URL is not dereferenced when there is none.
        QCOMPARE(outside.opened, shown ? QList<QUrl>{*model->consoleURL()} : QList<QUrl>());
    }

    void updateCommand_data()
    {
        QTest::addColumn<bool>("hasUpdater");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("alwaysEnabled");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("emphasis");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("no updater") << false << "" << false << "Check for Updates…" << false << false;
        // Differs from the screenshot row only in alwaysEnabled, so that flag alone enables the
        // command there.
        QTest::newRow("updater that cannot check yet") << true << "" << false << "Check for Updates…" << false << false;
        QTest::newRow("screenshot run") << true << "" << true << "Check for Updates…" << false << true;
        QTest::newRow("postponed update") << true << "1.1.1" << false << "Update to 1.1.1…" << true << true;
    }

    void updateCommand()
    {
        QFETCH(bool, hasUpdater);
        QFETCH(QString, pending);
        QFETCH(bool, alwaysEnabled);
        QFETCH(bool, enabled);
        const auto model = sampleModel(connectedHome());
        // The factory returns null, which leaves the updater nothing to check with; a row is
        // enabled only through a pending version or alwaysEnabled.
        Updater updater([](UpdaterDelegate *, UserDriverDelegate *) { return nullptr; });
        updater.setPending(pending);
        Outside outside;
        PanelViewModel panel(*model, hasUpdater ? &updater : nullptr, outside.hooks());
        panel.commands()->setCheckAlwaysEnabled(alwaysEnabled);
        QTEST(panel.commands()->updateTitle(), "title");
        QTEST(panel.commands()->updateEmphasis(), "emphasis");
        QCOMPARE(panel.commands()->updateEnabled(), enabled);
        panel.commands()->checkForUpdates();
        // A disabled command must also ignore a direct call, hence 0 checks rather than 1.
        QCOMPARE(outside.checks, enabled ? 1 : 0);
    }

    // A version the updater learns later turns the command into the update, announced.
    void updateFollowsTheUpdater()
    {
        const auto model = sampleModel(connectedHome());
        Updater updater([](UpdaterDelegate *, UserDriverDelegate *) { return nullptr; });
        Outside outside;
        PanelViewModel panel(*model, &updater, outside.hooks());
        // The spy has to be connected before setPending, or it would miss the signal.
        QSignalSpy spy(panel.commands(), &PanelCommandsSection::changed);
        updater.setPending(QStringLiteral("2.0"));
        QVERIFY(spy.count() >= 1);
        QCOMPARE(panel.commands()->updateTitle(), QStringLiteral("Update to 2.0…"));
    }

    void commands()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.commands()->settingsHint(), QStringLiteral("Ctrl+,"));
        QCOMPARE(panel.commands()->quitHint(), QStringLiteral("Ctrl+Q"));
        panel.commands()->openSettings();
        panel.commands()->quit();
        QCOMPARE(outside.settings, 1);
        QCOMPARE(outside.quits, 1);
    }
};

QTEST_MAIN(PanelCommandsTest)
#include "tst_panel_commands.moc"
