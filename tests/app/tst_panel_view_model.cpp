#include "ModelRig.h"
#include "ModelRigTools.h"
#include "SampleModel.h"
#include "model/AppModel.h"
#include "panel/NetworkRows.h"
#include "panel/PanelViewModel.h"
#include "snapshot/SampleData.h"
#include "update/Updater.h"

#include "BuildSettings.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <functional>

Q_DECLARE_METATYPE(AppModel::Sample)
Q_DECLARE_METATYPE(std::optional<ExtensionState>)

namespace {

// What the panel asked of the world outside the model.
struct Outside
{
    QList<QUrl> opened;
    QStringList copied;
    QStringList confirmed; // titles of the Accounts whose sign-out was asked
    bool answer = false;   // the alert's answer
    int settings = 0;
    int checks = 0;
    int quits = 0;

    PanelViewModel::Hooks hooks()
    {
        PanelViewModel::Hooks hooks;
        hooks.openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        hooks.copyText = [this](const QString &text) { copied << text; };
        hooks.confirmSignOut = [this](const Account &account, const std::function<void(bool)> &reply) {
            confirmed << account.title();
            reply(answer);
        };
        hooks.showSettings = [this] { ++settings; };
        hooks.checkForUpdates = [this] { ++checks; };
        hooks.quit = [this] { ++quits; };
        return hooks;
    }
};

AppModel::Sample connectedHome(std::optional<EngineStatus> engine = SampleData::homeStatus())
{
    AppModel::Sample sample;
    sample.accounts = SampleData::oneAccountList();
    sample.activeID = SampleData::homeAccount().id;
    sample.engine = std::move(engine);
    sample.previewConnected = true;
    return sample;
}

AppModel::Sample withAccounts(QList<Account> accounts, int active, bool connected = true)
{
    AppModel::Sample sample;
    sample.accounts = accounts;
    sample.activeID = accounts.value(active).id;
    sample.previewConnected = connected;
    return sample;
}

// `count` self-managed Accounts on Networks net1 … net{count}.
QList<Account> numberedAccounts(int count)
{
    QList<Account> accounts;
    for (int i = 1; i <= count; ++i) {
        Account account = SampleData::homeAccount();
        account.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        account.network = QStringLiteral("net%1.lk.internal").arg(i);
        accounts << account;
    }
    return accounts;
}

QStringList rowValues(const PanelViewModel &panel, const QString &key)
{
    QStringList values;
    for (const QVariant &row : panel.accountRows())
        values << row.toMap().value(key).toString();
    return values;
}

QList<bool> rowFlags(const PanelViewModel &panel, const QString &key)
{
    QList<bool> values;
    for (const QVariant &row : panel.accountRows())
        values << row.toMap().value(key).toBool();
    return values;
}

// A status of the home or partner Network with `count` online Devices and no Services.
EngineStatus statusWithDevices(const EngineStatus &base, int count)
{
    EngineStatus status = base;
    status.devices.clear();
    status.services.clear();
    for (int i = 1; i <= count; ++i) {
        EngineStatus::Device device;
        device.name = QStringLiteral("device-%1").arg(i);
        device.dnsName = device.name + QStringLiteral(".lk.internal");
        device.address = QStringLiteral("100.64.2.%1").arg(i);
        device.os = QStringLiteral("linux");
        device.online = true;
        status.devices << device;
    }
    return status;
}

// The rows' kinds and titles, as "kind:title".
QStringList rowsOf(PanelViewModel &panel)
{
    QStringList rows;
    NetworkRows *model = panel.rows();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i);
        rows << model->data(index, NetworkRows::KindRole).toString() + u':' + model->data(index, NetworkRows::TitleRole).toString();
    }
    return rows;
}

const QString thisComputerLeaves = QStringLiteral("This computer leaves the Network and is removed from it. ");

} // namespace

// The menu panel's view logic against the real model: what each section shows in each state,
// what each control does, and the guards that hold while a switch or sign-out runs.
class PanelViewModelTest : public QObject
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
        QTest::addColumn<QString>("accessibleName");

        AppModel::Sample signedOut;
        QTest::newRow("no Account, idle") << signedOut << false << "Brellow" << "Not signed in" << false << "Brellow, Not signed in";
        AppModel::Sample signingIn;
        signingIn.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("no Account, signing in") << signingIn << false << "Brellow" << "Signing in" << false << "Brellow, Signing in";

        const Account home = SampleData::homeAccount();
        QTest::newRow("own Network") << connectedHome() << true << home.title() << home.subtitle() << false
                                     << home.title() + ", " + home.subtitle() + ". Accounts";
        const Account partner = SampleData::partnerAccount();
        QTest::newRow("partner's Network") << withAccounts({partner}, 0) << true << partner.title() << partner.subtitle() << true
                                           << partner.title() + ", " + partner.subtitle() + ". Accounts";
    }

    void header()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.hasAccount(), "hasAccount");
        QTEST(panel.headerTitle(), "title");
        QTEST(panel.headerSubtitle(), "subtitle");
        QTEST(panel.headerManaged(), "managed");
        QTEST(panel.headerAccessibleName(), "accessibleName");
    }

    // The header row opens and closes the list; the chevron turns with it, and so does the tip.
    void headerToggles()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QSignalSpy spy(&panel, &PanelViewModel::showAccountsChanged);
        QCOMPARE(panel.showAccounts(), false);
        QCOMPARE(panel.headerHelp(), QStringLiteral("Show accounts"));
        QCOMPARE(panel.chevronRotation(), 0.0);
        panel.toggleAccounts();
        QCOMPARE(panel.showAccounts(), true);
        QCOMPARE(panel.headerHelp(), QStringLiteral("Hide accounts"));
        QCOMPARE(panel.chevronRotation(), 180.0);
        panel.toggleAccounts();
        QCOMPARE(panel.showAccounts(), false);
        QCOMPARE(spy.count(), 2);
    }

    // The last Account signed out with the list open: the list folds, so the panel shows the
    // sign-in prompt alone, not "Add Network…" above "Sign In…".
    void lastSignOutFoldsTheList()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.setShowAccounts(true);
        model->showSample(AppModel::Sample{});
        QVERIFY(panel.signInPromptShown());
        QCOMPARE(panel.showAccounts(), false);
    }

    // Without an Account the header is no button: nothing opens.
    void brandHeaderDoesNotToggle()
    {
        const auto model = sampleModel(AppModel::Sample{});
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.toggleAccounts();
        QCOMPARE(panel.showAccounts(), false);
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
        for (const QVariant &value : panel.accountRows()) {
            const QVariantMap row = value.toMap();
            const QString title = row.value(QStringLiteral("title")).toString();
            QVERIFY(title.startsWith(QStringLiteral("net")));
            QCOMPARE(row.value(QStringLiteral("help")).toString(), QStringLiteral("Connect to ") + title);
            QCOMPARE(row.value(QStringLiteral("accessibleName")).toString(),
                     title + ", " + row.value(QStringLiteral("subtitle")).toString() + ". Connect");
            QCOMPARE(row.value(QStringLiteral("signOutTitle")).toString(), QStringLiteral("Sign Out of %1…").arg(title));
            QCOMPARE(row.value(QStringLiteral("enabled")).toBool(), true);
        }
        QCOMPARE(panel.signOutActiveTitle(), QStringLiteral("Sign Out of %1…").arg(accounts.at(active).title()));
        QVERIFY(panel.signOutActiveEnabled());
        QVERIFY(panel.addNetworkEnabled());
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
        QTEST(panel.addNetworkEnabled(), "addNetwork");
        QTEST(panel.signOutActiveEnabled(), "signOutActive");
        QTEST(panel.switchEnabled(), "connectSwitch");
    }

    // The rule under the sign-in block: only with a section below it; otherwise the commands'
    // rule follows at once and one rule is drawn, not two.
    void signInRule_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("rule");
        AppModel::Sample first;
        first.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("first sign-in: nothing below") << first << false;
        AppModel::Sample adding = connectedHome();
        adding.signIn = SignIn::showingCode(SampleData::typedStart(), std::nullopt);
        QTest::newRow("adding a Network: the connect row below") << adding << true;
        QTest::newRow("no sign-in: no block, no rule") << connectedHome() << false;
        QTest::newRow("signed out: the prompt, no rule") << AppModel::Sample{} << false;
    }

    void signInRule()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.signInRuleShown(), "rule");
    }

    void signInBlock_data()
    {
        QTest::addColumn<SignIn>("signIn");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("copyable");
        QTest::addColumn<QString>("message");

        const SignInStart prefilled = SampleData::prefilledStart();
        const SignInStart typed = SampleData::typedStart();
        const QString waiting = QStringLiteral("Waiting for approval at ") + prefilled.host();
        QTest::newRow("link of a partner")
            << SignIn::confirming(*DeepLink::parse(QUrl(QStringLiteral("brellow://sign-in?client=gridwell")))) << "confirming"
            << "A link asks to add a Network managed by Gridwell" << "Continue in the window that opened." << "" << false << "";
        QTest::newRow("plain link") << SignIn::confirming(*DeepLink::parse(QUrl(QStringLiteral("brellow://sign-in")))) << "confirming"
                                    << "A link asks to sign this computer in" << "Continue in the window that opened." << "" << false << "";
        QTest::newRow("starting") << SignIn::starting(std::nullopt) << "starting" << "" << "Asking for a code…" << "" << false << "";
        QTest::newRow("code on a prefilled page") << SignIn::showingCode(prefilled, std::nullopt) << "showingCode"
                                                  << "Check the code, then approve in the browser" << waiting << prefilled.userCode
                                                  << false << "";
        QTest::newRow("code to type") << SignIn::showingCode(typed, std::nullopt) << "showingCode" << "Enter this code in the browser"
                                      << QStringLiteral("Waiting for approval at ") + typed.host() << typed.userCode << true << "";
        QTest::newRow("connecting") << SignIn::connecting(std::nullopt) << "connecting" << ""
                                    << "Approved. Connecting this computer…" << "" << false << "";
        QTest::newRow("failed") << SignIn::failed(QStringLiteral("The code expired."), std::nullopt) << "failed" << "" << "" << ""
                                << false << "The code expired.";
    }

    void signInBlock()
    {
        QFETCH(SignIn, signIn);
        AppModel::Sample sample;
        sample.signIn = signIn;
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QVERIFY(panel.signInBlockShown());
        QVERIFY(!panel.signInPromptShown());
        QTEST(panel.signInCase(), "kind");
        QTEST(panel.signInTitle(), "title");
        QTEST(panel.signInLine(), "line");
        QTEST(panel.signInCode(), "code");
        QTEST(panel.signInCodeCopyable(), "copyable");
        QTEST(panel.signInMessage(), "message");
    }

    // No Account and no sign-in: the brand, the prompt and its error, and nothing of a Network.
    void promptWithoutAccounts_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<QString>("error");

        AppModel::Sample idle;
        QTest::newRow("idle") << idle << true << "";
        AppModel::Sample failedBefore;
        failedBefore.error = QStringLiteral("Cannot reach Brellow.");
        QTest::newRow("idle after an error") << failedBefore << true << "Cannot reach Brellow.";
        AppModel::Sample running = failedBefore;
        running.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("sign-in running: no prompt, no error above it") << running << false << "Cannot reach Brellow.";
    }

    void promptWithoutAccounts()
    {
        QFETCH(AppModel::Sample, sample);
        QFETCH(bool, prompt);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.signInPromptShown(), prompt);
        QCOMPARE(panel.signInBlockShown(), !prompt);
        QTEST(panel.errorNotice(), "error");
        QCOMPARE(panel.promptTitle(), QStringLiteral("Sign this computer in to your Network"));
        QCOMPARE(panel.promptText(), QStringLiteral("This computer gets a private address and reaches your Devices and Services directly. "
                                                    "The rest of your internet stays as it is."));
        QVERIFY(!panel.networkShown());
        QVERIFY(!panel.thisRowShown());
        QVERIFY(!panel.listsShown());
        QVERIFY(!panel.skeletonShown());
        QVERIFY(!panel.consoleShown());
        QCOMPARE(panel.signOutActiveTitle(), QString());
    }

    void connectRow_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("enabled");

        const QString home = SampleData::homeAccount().title();
        QTest::newRow("connected") << connectedHome() << "Connected" << "This computer reaches " + home + "." << false << true << true;
        AppModel::Sample connecting = connectedHome(std::nullopt);
        connecting.previewConnected = false;
        connecting.previewConnecting = true;
        QTest::newRow("connecting") << connecting << "Connecting…" << "Joining " + home + "." << true << true << true;
        AppModel::Sample off = connectedHome(std::nullopt);
        off.previewConnected = false;
        QTest::newRow("not connected") << off << "Not connected" << "Turn on to reach Devices and Services." << false << false << true;
        AppModel::Sample switching = withAccounts(SampleData::threeAccountList(), 0, false);
        switching.switching = SampleData::partnerAccount().title();
        QTest::newRow("switching") << switching << "Switching…" << "To " + SampleData::partnerAccount().title() + "." << true << true
                                   << false;
        AppModel::Sample switchingWhileUp = switching;
        switchingWhileUp.previewConnected = true;
        QTest::newRow("switching wins over connected")
            << switchingWhileUp << "Switching…" << "To " + SampleData::partnerAccount().title() + "." << true << true << false;
    }

    void connectRow()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QVERIFY(panel.networkShown());
        QTEST(panel.stateWord(), "word");
        QTEST(panel.stateExplanation(), "explanation");
        QTEST(panel.stateSpinning(), "spinning");
        QTEST(panel.switchOn(), "on");
        QTEST(panel.switchEnabled(), "enabled");
        QCOMPARE(panel.switchAccessibleName(), QStringLiteral("Connect this computer to ") + model->activeAccount()->title());
    }

    void notices_data()
    {
        QTest::addColumn<std::optional<ExtensionState>>("extension");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("button");

        QTest::newRow("nothing asked") << std::optional<ExtensionState>() << "" << "" << "clear" << "";
        QTest::newRow("ready") << std::optional(ExtensionState::ready()) << "" << "" << "clear" << "";
        QTest::newRow("installing") << std::optional(ExtensionState::installing()) << "" << "" << "clear" << "";
        // No shell command: the button asks for the privilege the desktop's way.
        QTest::newRow("needs approval") << std::optional(ExtensionState::needsApproval())
                                        << "Allow Brellow's tunnel engine to manage the network: click Allow and enter an "
                                           "administrator's password."
                                        << "exclamationmark.triangle" << "warning" << "Allow";
        QTest::newRow("failed") << std::optional(ExtensionState::failed(QStringLiteral("the engine file is missing")))
                                << "The network extension could not be installed: the engine file is missing" << "exclamationmark.circle"
                                << "danger" << "";
    }

    void notices()
    {
        QFETCH(std::optional<ExtensionState>, extension);
        AppModel::Sample sample = connectedHome();
        sample.error = QStringLiteral("Cannot reach Brellow.");
        const auto model = sampleModel(sample, extension);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.errorNotice(), QStringLiteral("Cannot reach Brellow."));
        QTEST(panel.extensionNotice(), "text");
        QTEST(panel.extensionSymbol(), "symbol");
        QTEST(panel.extensionColor(), "color");
        QTEST(panel.extensionButton(), "button");
        QVERIFY(!panel.extensionNotice().contains(u"sudo"));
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
        PanelViewModel::Hooks hooks = outside.hooks();
        int requests = 0;
        hooks.grantEnginePrivilege = [&requests] { ++requests; };
        PanelViewModel panel(*model, nullptr, hooks);
        panel.grantEnginePrivilege();
        QCOMPARE(requests, asked);
        QVERIFY(outside.opened.isEmpty());
    }

    void thisComputer_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");

        const Account home = SampleData::homeAccount();
        EngineStatus reported = SampleData::homeStatus();
        reported.self->address = QStringLiteral("100.64.0.99");
        reported.self->name = QStringLiteral("from-engine");
        QTest::newRow("the engine's own Device") << connectedHome(reported) << true << "100.64.0.99" << "from-engine" << "label";
        QTest::newRow("connected, no status yet: stored address")
            << connectedHome(std::nullopt) << true << *home.address << *home.deviceName << "textSecondary";
        EngineStatus withoutSelf = SampleData::homeStatus();
        withoutSelf.self.reset();
        QTest::newRow("a status without this computer") << connectedHome(withoutSelf) << true << *home.address << *home.deviceName
                                                        << "textSecondary";
        AppModel::Sample off = connectedHome(reported);
        off.previewConnected = false;
        QTest::newRow("reported but not connected") << off << true << "100.64.0.99" << "from-engine" << "textSecondary";
        AppModel::Sample lab = withAccounts({SampleData::labAccount()}, 0);
        QTest::newRow("no address anywhere: no row") << lab << false << "" << "" << "textSecondary";
    }

    void thisComputer()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.thisRowShown(), "shown");
        QTEST(panel.thisAddress(), "address");
        QTEST(panel.thisName(), "name");
        QTEST(panel.thisTitleColor(), "color");
        QCOMPARE(panel.thisTitle(), QStringLiteral("This Computer"));
        QCOMPARE(panel.thisHelp(), QStringLiteral("Copy this computer's address"));
        QCOMPARE(panel.thisAccessibleName(), QStringLiteral("This Computer, address %1. Copy").arg(panel.thisAddress()));
    }

    // The lists need a document, a connected tunnel and no switch; the skeleton stands in while
    // connecting or switching; otherwise nothing is below this computer's row.
    void listsOrSkeleton_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("lists");
        QTest::addColumn<bool>("skeleton");

        QTest::newRow("connected with a document") << connectedHome() << true << false;
        // Connected before the first status came: the placeholders stay until it does, so the
        // panel does not show an empty section for a moment.
        QTest::newRow("connected, no document yet") << connectedHome(std::nullopt) << false << true;
        AppModel::Sample connecting = connectedHome(std::nullopt);
        connecting.previewConnected = false;
        connecting.previewConnecting = true;
        QTest::newRow("connecting") << connecting << false << true;
        AppModel::Sample switching = connectedHome();
        switching.switching = QStringLiteral("lab");
        QTest::newRow("switching, an old document") << switching << false << true;
        AppModel::Sample off = connectedHome();
        off.previewConnected = false;
        QTest::newRow("not connected, an old document") << off << false << false;
    }

    void listsOrSkeleton()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.listsShown(), "lists");
        QTEST(panel.skeletonShown(), "skeleton");
    }

    // A Network with a console cuts its lists; a partner's Network scrolls instead.
    void consoleDecidesCutOrScroll()
    {
        const auto own = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel ownPanel(*own, nullptr, outside.hooks());
        QVERIFY(ownPanel.consoleShown());
        QVERIFY(!ownPanel.listsScroll());
        QCOMPARE(ownPanel.consoleHelp(), QStringLiteral("Manage %1 in the browser").arg(SampleData::homeAccount().title()));
        ownPanel.openConsole();
        QCOMPARE(outside.opened, QList<QUrl>{*own->consoleURL()});

        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = SampleData::partnerStatus();
        const auto managed = sampleModel(partner);
        PanelViewModel managedPanel(*managed, nullptr, outside.hooks());
        QVERIFY(!managedPanel.consoleShown());
        QVERIFY(managedPanel.listsScroll());
        managedPanel.openConsole();
        QCOMPARE(outside.opened.size(), 1);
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
        Updater updater([](UpdaterDelegate *, UserDriverDelegate *) { return nullptr; });
        updater.setPending(pending);
        Outside outside;
        PanelViewModel panel(*model, hasUpdater ? &updater : nullptr, outside.hooks());
        panel.setCheckAlwaysEnabled(alwaysEnabled);
        QTEST(panel.updateTitle(), "title");
        QTEST(panel.updateEmphasis(), "emphasis");
        QCOMPARE(panel.updateEnabled(), enabled);
        panel.checkForUpdates();
        QCOMPARE(outside.checks, enabled ? 1 : 0);
    }

    // A version the updater learns later turns the command into the update, announced.
    void updateFollowsTheUpdater()
    {
        const auto model = sampleModel(connectedHome());
        Updater updater([](UpdaterDelegate *, UserDriverDelegate *) { return nullptr; });
        Outside outside;
        PanelViewModel panel(*model, &updater, outside.hooks());
        QSignalSpy spy(&panel, &PanelViewModel::changed);
        updater.setPending(QStringLiteral("2.0"));
        QVERIFY(spy.count() >= 1);
        QCOMPARE(panel.updateTitle(), QStringLiteral("Update to 2.0…"));
    }

    void commands()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.settingsHint(), QStringLiteral("Ctrl+,"));
        QCOMPARE(panel.quitHint(), QStringLiteral("Ctrl+Q"));
        panel.openSettings();
        panel.quit();
        QCOMPARE(outside.settings, 1);
        QCOMPARE(outside.quits, 1);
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
        QTEST(PanelViewModel::signOutMessage(account), "message");
        QTEST(PanelViewModel::signOutInformativeText(account), "informative");
    }

    // Copy keys, and what a click on a Service does.
    void copyKeys()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.copyThisAddress();
        QCOMPARE(panel.copiedKey(), QStringLiteral("self"));
        QVERIFY(panel.thisCopied());
        panel.copyDevice(QStringLiteral("100.64.0.12"));
        QCOMPARE(panel.copiedKey(), QStringLiteral("d:100.64.0.12"));
        QVERIFY(!panel.thisCopied());
        panel.activateService(QStringLiteral("ssh-gate"), QStringLiteral("100.96.0.4"), QString());
        QCOMPARE(panel.copiedKey(), QStringLiteral("s:ssh-gate"));
        QCOMPARE(outside.copied, (QStringList{*SampleData::homeAccount().address, "100.64.0.12", "100.96.0.4"}));
        // A Service with a web address opens it and never shows "Copied".
        panel.activateService(QStringLiteral("wiki"), QStringLiteral("100.64.0.12"), QStringLiteral("https://wiki.home.lk.internal"));
        QCOMPARE(outside.opened, QList<QUrl>{QUrl(QStringLiteral("https://wiki.home.lk.internal"))});
        QCOMPARE(outside.copied.size(), 3);
        QCOMPARE(panel.copiedKey(), QStringLiteral("s:ssh-gate"));
    }

    // The feedback moves to the latest copy at once and leaves 1.2 s after it, with real timers:
    // the first copy's end does not clear the second.
    void copiedFeedbackMovesAndEnds()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QSignalSpy spy(&panel, &PanelViewModel::copiedChanged);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        panel.copyThisAddress();
        QTest::qWait(PanelViewModel::copiedMilliseconds / 2);
        panel.copyDevice(QStringLiteral("100.64.0.12"));
        const bool secondInTime = sinceFirst.elapsed() < PanelViewModel::copiedMilliseconds;
        // Until the feedback goes it stays on the Device, never back to none in between.
        QVERIFY(QTest::qWaitFor([&] { return panel.copied() == std::nullopt; }, 5000));
        if (secondInTime) {
            QCOMPARE(spy.count(), 3); // self, the Device, none
            QVERIFY(sinceFirst.elapsed() >= PanelViewModel::copiedMilliseconds);
        }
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
        panel.shortcut(n);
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
        panel.signOutOf(SampleData::labAccount().id);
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
        panel->signOutOf(SampleData::labAccount().id);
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
        panel->signOutOf(SampleData::labAccount().id);
        QVERIFY(reply);
        AppModel::Sample fewer = withAccounts({SampleData::homeAccount(), SampleData::partnerAccount()}, 0);
        model->showSample(fewer);
        reply(true);
        QVERIFY(!model->busy());
        QCOMPARE(model->accounts().size(), 2);

        // The panel went while the alert was open: the answer reaches nobody.
        reply = {};
        panel->signOutOfActive();
        QVERIFY(reply);
        panel.reset();
        reply(true);
        QVERIFY(!model->busy());
    }

    // The rows hold the document only while the lists are shown; the console decides the cut.
    void rowsFollowWhatIsShown_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<QStringList>("devices"); // the Device section's rows

        const auto names = [](int count) {
            QStringList rows;
            for (int i = 1; i <= count; ++i)
                rows << QStringLiteral("device:device-%1").arg(i);
            return rows;
        };
        const QString header = QStringLiteral("header:Devices");
        QTest::newRow("5 Devices with a console: all") << connectedHome(statusWithDevices(SampleData::homeStatus(), 5))
                                                       << QStringList{header} + names(5);
        QTest::newRow("6 Devices with a console: 5 and Show All")
            << connectedHome(statusWithDevices(SampleData::homeStatus(), 6))
            << QStringList{header} + names(5) + QStringList{QStringLiteral("showAll:Show All 6 Devices…")};
        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = statusWithDevices(SampleData::partnerStatus(), 6);
        QTest::newRow("6 Devices of a partner's Network: all") << partner << QStringList{header} + names(6);
        AppModel::Sample switching = connectedHome(statusWithDevices(SampleData::homeStatus(), 6));
        switching.switching = QStringLiteral("lab");
        QTest::newRow("switching: none") << switching << QStringList();
        AppModel::Sample off = connectedHome(statusWithDevices(SampleData::homeStatus(), 6));
        off.previewConnected = false;
        QTest::newRow("not connected: none") << off << QStringList();
    }

    void rowsFollowWhatIsShown()
    {
        QFETCH(AppModel::Sample, sample);
        QFETCH(QStringList, devices);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        const QStringList rows = rowsOf(panel);
        QCOMPARE(rows.mid(0, devices.size()), devices);
        if (devices.isEmpty())
            QCOMPARE(rows, QStringList());
        else
            QCOMPARE(rows.mid(devices.size()), (QStringList{"header:Services", "empty:No Services you can open yet."}));
    }

    // A copy marks its row in the rows, and only that one; the mark goes with the feedback.
    void copyMarksItsRow()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        NetworkRows *rows = panel.rows();
        const auto copiedKeys = [&] {
            QStringList keys;
            for (int i = 0; i < rows->rowCount(); ++i) {
                if (rows->data(rows->index(i), NetworkRows::CopiedRole).toBool())
                    keys << rows->data(rows->index(i), NetworkRows::CopyKeyRole).toString();
            }
            return keys;
        };
        const QString address = SampleData::homeStatus().devices.at(1).address;
        panel.copyDevice(address);
        QCOMPARE(copiedKeys(), QStringList{QStringLiteral("d:") + address});
        panel.copyThisAddress();
        QCOMPARE(copiedKeys(), QStringList());
        panel.activateService(QStringLiteral("backup-sync"), QStringLiteral("100.96.0.12"), QString());
        QCOMPARE(copiedKeys(), QStringList{QStringLiteral("s:backup-sync")});
        QVERIFY(QTest::qWaitFor([&] { return copiedKeys().isEmpty(); }, 5000));
    }

    // Switching the Network empties the rows at once, and the next Network's document fills them.
    void rowsFollowTheModel()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QVERIFY(panel.rows()->rowCount() > 0);
        AppModel::Sample switching = connectedHome();
        switching.switching = QStringLiteral("lab");
        model->showSample(switching);
        QCOMPARE(panel.rows()->rowCount(), 0);
        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = SampleData::partnerStatus();
        model->showSample(partner);
        QVERIFY(rowsOf(panel).contains(QStringLiteral("device:") + SampleData::partnerStatus().devices.at(0).name));
    }

    // Without an alert nothing is ever confirmed.
    void noAlertNoSignOut()
    {
        const auto model = sampleModel(withAccounts(SampleData::threeAccountList(), 0));
        Outside outside;
        PanelViewModel::Hooks hooks = outside.hooks();
        hooks.confirmSignOut = nullptr;
        PanelViewModel panel(*model, nullptr, hooks);
        panel.signOutOfActive();
        panel.signOutOf(SampleData::labAccount().id);
        QVERIFY(!model->busy());
        QCOMPARE(model->accounts().size(), 3);
    }

    // The panel's rows follow refresh after refresh of the model's document (told by the model
    // where each differs from the last): after each they show what rows made afresh show. The
    // documents come decoded whole, or as updates applied to the model's document in place (as
    // a refresh decodes them): the panel holds no copy of the lists, so the model's are updated
    // where they are.
    void rowsFollowEveryRefresh_data()
    {
        QTest::addColumn<bool>("asUpdates");
        QTest::newRow("documents") << false;
        QTest::newRow("updates") << true;
    }

    void rowsFollowEveryRefresh()
    {
        QFETCH(bool, asUpdates);
        const auto model = sampleModel(connectedHome());
        PanelViewModel panel(*model, nullptr, Outside{}.hooks());
        NetworkRows &rows = *panel.rows();
        const auto everything = [](const NetworkRows &shown) {
            QList<QVariantList> values;
            for (int row = 0; row < shown.rowCount(); ++row) {
                QVariantList value;
                for (int role = NetworkRows::KindRole; role <= NetworkRows::CopyKeyRole; ++role)
                    value << shown.data(shown.index(row), role);
                values << value;
            }
            return values;
        };
        const QList<std::function<void(EngineStatus &)>> changes = {
            [](EngineStatus &s) { s.devices.last().online = !s.devices.last().online; },
            [](EngineStatus &s) { s.devices.last().online = !s.devices.last().online; },
            [](EngineStatus &s) {
                auto &connection = s.devices.last().connection;
                connection = connection == EngineStatus::Connection::relayed ? EngineStatus::Connection::direct
                                                                             : EngineStatus::Connection::relayed;
            },
            [](EngineStatus &s) { s.devices.last().relay = QStringLiteral("eu9"); }, // not shown
            [](EngineStatus &s) { s.devices.first().name += QStringLiteral("-renamed"); },
            [](EngineStatus &s) { s.state = QStringLiteral("Starting"); },
            [](EngineStatus &s) { s.devices.first().online = !s.devices.first().online; },
            [](EngineStatus &s) {
                auto &url = s.services.last().url;
                url = url ? std::nullopt : std::optional(QStringLiteral("https://example.net/"));
            },
            [](EngineStatus &s) { s.devices.removeLast(); },
            [](EngineStatus &s) { s.devices.first().os = QStringLiteral("windows"); },
        };
        EngineStatus status = *model->engine();
        QVERIFY(!status.devices.isEmpty() && !status.services.isEmpty());
        model->publishStatus(EngineStatus::fromJson(status.toJson())); // as decoded, with digests
        for (qsizetype step = 0; step < changes.size(); ++step) {
            changes[step](status);
            const quint64 version = model->engineVersion();
            const EngineStatus::Device *devices = model->engine()->devices.constData();
            const qsizetype deviceCount = model->engine()->devices.size();
            // Decoded apart, as a refresh's document is: no text shared with the last one.
            if (asUpdates)
                model->publishStatus(StatusUpdate::decode(status.toJson(), &*model->engine()));
            else
                model->publishStatus(EngineStatus::fromJson(status.toJson()));
            QVERIFY2(model->engineVersion() == version + 1, qPrintable(QString::number(step)));
            QVERIFY2(*model->engine() == status, qPrintable(QString::number(step)));
            if (asUpdates && deviceCount == status.devices.size())
                QVERIFY2(model->engine()->devices.constData() == devices, qPrintable(QString::number(step)));
            NetworkRows fresh;
            fresh.setStatus(model->engine(), model->consoleURL().has_value());
            QVERIFY2(everything(rows) == everything(fresh), qPrintable(QString::number(step)));
        }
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
        QSignalSpy rowsChanged(&panel, &PanelViewModel::accountRowsChanged);

        panel.shortcut(1);
        QCOMPARE(model.switching(), first.title());
        QCOMPARE(rowFlags(panel, QStringLiteral("enabled")), QList<bool>{false});
        QVERIFY(rowsChanged.count() >= 1);
        QVERIFY(!panel.switchEnabled());
        QVERIFY(panel.switchOn());
        QVERIFY(panel.skeletonShown());
        QVERIFY(!panel.listsShown());
        QCOMPARE(panel.stateWord(), QStringLiteral("Switching…"));
        QVERIFY(panel.signOutActiveEnabled());
        // A second shortcut while the switch runs does nothing.
        panel.shortcut(2);
        QCOMPARE(model.switching(), first.title());
        QVERIFY(QTest::qWaitFor([&] { return !model.switching() && model.isConnected(); }, 30000));
        QCOMPARE(model.activeAccount()->id, first.id);
        QCOMPARE(rowValues(panel, QStringLiteral("id")), QStringList{second.id});
        QCOMPARE(rowFlags(panel, QStringLiteral("enabled")), QList<bool>{true});
        QVERIFY(panel.switchEnabled());

        panel.signOutOf(second.id);
        QCOMPARE(outside.confirmed, QStringList{second.title()});
        QVERIFY(model.busy());
        QVERIFY(!panel.signOutActiveEnabled());
        QCOMPARE(rowFlags(panel, QStringLiteral("signOutEnabled")), QList<bool>{false});
        QVERIFY(!panel.switchEnabled());
        QVERIFY(panel.addNetworkEnabled());
        // A second sign-out is refused before it asks.
        panel.signOutOfActive();
        QCOMPARE(outside.confirmed.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !model.busy(); }, 30000));
        QCOMPARE(model.accounts().size(), 1);
        QCOMPARE(panel.accountRows(), QVariantList());
    }
};

QTEST_MAIN(PanelViewModelTest)
#include "tst_panel_view_model.moc"
