/*
 * Feeds prepared samples and engine states into a real model and reads back what the panel's
 * connection section makes of them. The row tests fix how preview flags and a running switch turn
 * into words, spinner and switch state. The notice tests set the model's error and the engine's
 * state side by side, and the last test replaces one hook with a counter to see when the button's
 * request goes out. Nothing here waits on an event loop: values are read right after the panel is
 * built or called.
 */
#include "PanelRig.h"
#include "BuildSettings.h"

#include <QTest>

// The data tables keep their cells by Qt metatype, so the optional has to be known as one before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<ExtensionState>)

// The panel's connect row and notices against the real model: the state's words, the switch,
// and the notices of the model's error and the engine's approval.
class PanelConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void connectRow_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("accessibleName");

        const QString home = SampleData::homeAccount().title();
        const QString toHome = "Connect this computer to " + home;
        const QString partner = SampleData::partnerAccount().title();
        // In these rows + binds tighter than <<, so the joined sentence goes into the table as one
        // cell.
        QTest::newRow("connected") << connectedHome() << "Connected" << "This computer reaches " + home + "." << false << true << true
                                   << true << toHome;
        // A sample without an engine status, moved from connected to connecting by its two flags.
        // The switch already counts as on while the tunnel is still coming up, and stays enabled
        // so that it can be turned off again.
        AppModel::Sample connecting = connectedHome(std::nullopt);
        connecting.previewConnected = false;
        connecting.previewConnecting = true;
        QTest::newRow("connecting") << connecting << "Connecting…" << "Joining " + home + "." << true << true << true << true << toHome;
        AppModel::Sample off = connectedHome(std::nullopt);
        off.previewConnected = false;
        QTest::newRow("not connected") << off << "Not connected" << "Turn on to reach Devices and Services." << false << false << true
                                       << true << toHome;
        // During a switch two Networks are in play: the explanation names the one being switched
        // to, while the accessible name keeps the Account at index 0. The switch stays on but is
        // disabled until the change is over.
        AppModel::Sample switching = withAccounts(SampleData::threeAccountList(), 0, false);
        switching.switching = partner;
        QTest::newRow("switching") << switching << "Switching…" << "To " + partner + "." << true << true << false << true << toHome;
        // Only previewConnected differs from the row before, and the expected values are the same,
        // which pins the order in which the states are tested.
        AppModel::Sample switchingWhileUp = switching;
        switchingWhileUp.previewConnected = true;
        QTest::newRow("switching wins over connected")
            << switchingWhileUp << "Switching…" << "To " + partner + "." << true << true << false << true << toHome;
        // Signed out: nothing of a Network shows, and its words stand for any Network.
        QTest::newRow("no Account") << AppModel::Sample{} << "Not connected" << "Turn on to reach Devices and Services." << false
                                    << false << true << false << "Connect this computer to the Network";
    }

    void connectRow()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        // QTEST compares with the named column of the current row, so these columns need no
        // QFETCH; a wrong column name fails only at run time.
        QTEST(panel.connection()->networkShown(), "shown");
        QTEST(panel.connection()->stateWord(), "word");
        QTEST(panel.connection()->stateExplanation(), "explanation");
        QTEST(panel.connection()->stateSpinning(), "spinning");
        QTEST(panel.connection()->switchOn(), "on");
        QTEST(panel.connection()->switchEnabled(), "enabled");
        QTEST(panel.connection()->switchAccessibleName(), "accessibleName");
    }

    void notices_data()
    {
        QTest::addColumn<std::optional<ExtensionState>>("extension");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("button");

        // No state, ready and installing look alike to the user: no text, no button and the colour
        // "clear".
        QTest::newRow("nothing asked") << std::optional<ExtensionState>() << "" << "" << "clear" << "";
        QTest::newRow("ready") << std::optional(ExtensionState::ready()) << "" << "" << "clear" << "";
        QTest::newRow("installing") << std::optional(ExtensionState::installing()) << "" << "" << "clear" << "";
        // No shell command: the button asks for the privilege the desktop's way.
        QTest::newRow("needs approval") << std::optional(ExtensionState::needsApproval())
                                        << "Allow Brellow's tunnel engine to manage the network: click Allow and enter an "
                                           "administrator's password."
                                        << "exclamationmark.triangle" << "warning" << "Allow";
        // The reason carried by the state is appended to fixed words. Unlike the approval notice
        // it offers no button, since granting the privilege is not the answer to a failure.
        QTest::newRow("failed") << std::optional(ExtensionState::failed(QStringLiteral("the engine file is missing")))
                                << "The network extension could not be installed: the engine file is missing" << "exclamationmark.circle"
                                << "danger" << "";
    }

    void notices()
    {
        QFETCH(std::optional<ExtensionState>, extension);
        AppModel::Sample sample = connectedHome();
        // Set in every row, so the error notice is shown to stay the same whichever extension
        // notice stands beside it.
        sample.error = QStringLiteral("Cannot reach Brellow.");
        const auto model = sampleModel(sample, extension);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.connection()->errorNotice(), QStringLiteral("Cannot reach Brellow."));
        QTEST(panel.connection()->extensionNotice(), "text");
        QTEST(panel.connection()->extensionSymbol(), "symbol");
        QTEST(panel.connection()->extensionColor(), "color");
        QTEST(panel.connection()->extensionButton(), "button");
        QVERIFY(!panel.connection()->extensionNotice().contains(u"sudo"));
    }

    // The approval notice's button asks for the engine's privilege, once per click, and only
    // while the engine needs it; it opens nothing.
    void approvalButtonAsksForThePrivilege_data()
    {
        QTest::addColumn<ExtensionState>("extension");
        QTest::addColumn<int>("asked");
        QTest::newRow("needs approval") << ExtensionState::needsApproval() << 1;
        QTest::newRow("ready") << ExtensionState::ready() << 0;
        QTest::newRow("failed") << ExtensionState::failed(QStringLiteral("gone")) << 0;
    }

    void approvalButtonAsksForThePrivilege()
    {
        QFETCH(ExtensionState, extension);
        QFETCH(int, asked);
        const auto model = sampleModel(connectedHome(), extension);
        Outside outside;
        // A copy of the hooks, so that one can be replaced while the others still record into
        // outside. The replacement has to come before the panel is built, because the constructor
        // is given the hooks.
        PanelViewModel::Hooks hooks = outside.hooks();
        // Captured by reference and declared before the panel, so it outlives the hook that counts
        // into it.
        int requests = 0;
        hooks.grantEnginePrivilege = [&requests] { ++requests; };
        PanelViewModel panel(*model, nullptr, hooks);
        // Called in every row, also where no button is offered: a ready or failed engine must give
        // 0 requests, and one call on an engine that needs approval exactly 1.
        panel.connection()->grantEnginePrivilege();
        QCOMPARE(requests, asked);
        QVERIFY(outside.opened.isEmpty());
    }
};

QTEST_MAIN(PanelConnectionTest)
#include "tst_panel_connection.moc"
