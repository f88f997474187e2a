#include "panel/PanelViewModel.h"

#include "accounts/Partners.h"
#include "model/AppModel.h"
#include "model/ControlGuards.h"
#include "platform/PlatformTexts.h"
#include "tunnel/TunnelController.h"
#include "update/Updater.h"

#include "BuildSettings.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString thisComputer = QString::fromUtf8(PlatformTexts::thisComputer);
const QString thisComputerAtStart = QString::fromUtf8(PlatformTexts::thisComputerAtStart);

QString hint(const QString &key)
{
    return QString::fromUtf8(PlatformTexts::shortcutPrefix) + key;
}

// The active Network's name in the connect row's sentences.
QString networkName(const std::optional<Account> &account, const QString &fallback)
{
    return account ? account->title() : fallback;
}

} // namespace

PanelViewModel::PanelViewModel(AppModel &model, Updater *updater, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_updater(updater)
    , m_hooks(std::move(hooks))
{
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(copiedMilliseconds);
    // One timer for the feedback: a second copy restarts it, so the row shows "Copied" for the
    // whole 1.2 s after the latest copy and an earlier copy's end never clears a later one.
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] { setCopied(std::nullopt); });

    const auto follow = [this] { onModelChanged(); };
    // A new document is the one change that makes the rows be compared row by row; the other
    // changes rebuild them only when they show or hide the lists or change their cut.
    connect(&m_model, &AppModel::engineChanged, this, [this] { refreshRows(true); });
    connect(&m_model, &AppModel::accountsChanged, this, follow);
    connect(&m_model, &AppModel::activeIDChanged, this, follow);
    connect(&m_model, &AppModel::signInChanged, this, follow);
    connect(&m_model, &AppModel::engineChanged, this, follow);
    connect(&m_model, &AppModel::errorChanged, this, follow);
    connect(&m_model, &AppModel::switchingChanged, this, follow);
    connect(&m_model, &AppModel::busyChanged, this, follow);
    connect(&m_model, &AppModel::tunnelStateChanged, this, follow);
    connect(&m_model.tunnel(), &TunnelController::statusChanged, this, follow);
    connect(&m_model.tunnel(), &TunnelController::extensionStateChanged, this, follow);
    if (m_updater) {
        connect(m_updater, &Updater::pendingChanged, this, follow);
        connect(m_updater, &Updater::canCheckChanged, this, follow);
    }
    refreshAccountRows();
    refreshRows(true);
}

PanelViewModel::~PanelViewModel() = default;

void PanelViewModel::onModelChanged()
{
    // The Account list belongs to the active Account's header: with the last Account gone, it
    // folds (the sign-in prompt takes its place).
    if (!hasAccount())
        setShowAccounts(false);
    refreshAccountRows();
    refreshRows(false);
    emit changed();
}

void PanelViewModel::refreshRows(bool documentChanged)
{
    const std::pair<bool, bool> shape{listsShown(), m_model.consoleURL().has_value()};
    if (!documentChanged && m_rowsShape == shape)
        return;
    // The rows follow the model's document version by version: when they show the version the
    // model's last change started from, they need compare only the entries the model found changed.
    const AppModel::EngineChange &change = m_model.lastEngineChange();
    if (documentChanged && shape.first && m_rowsShape == shape && m_rowsVersion == change.from)
        m_rows.updateStatus(m_model.engine(), shape.second, change.differences);
    else
        m_rows.setStatus(shape.first ? m_model.engine() : std::nullopt, shape.second);
    m_rowsShape = shape;
    m_rowsVersion = shape.first ? std::optional<quint64>(m_model.engineVersion()) : std::nullopt;
}

// ---- sign-out alert -------------------------------------------------------------------------

QString PanelViewModel::signOutMessage(const Account &account)
{
    return QStringLiteral("Sign out of %1?").arg(account.title());
}

QString PanelViewModel::signOutInformativeText(const Account &account)
{
    const QString leaves = thisComputerAtStart + QStringLiteral(" leaves the Network and is removed from it. ");
    if (account.managedBy)
        return leaves + QStringLiteral("To join again, connect it from %1.").arg(account.partner().value_or(*account.managedBy));
    return leaves + QStringLiteral("You can sign in again at any time.");
}

// ---- header ---------------------------------------------------------------------------------

bool PanelViewModel::hasAccount() const
{
    return m_model.activeAccount().has_value();
}

QString PanelViewModel::headerTitle() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->title() : QStringLiteral("Brellow");
}

QString PanelViewModel::headerSubtitle() const
{
    if (const std::optional<Account> account = m_model.activeAccount())
        return account->subtitle();
    return m_model.signIn().is(SignIn::Case::idle) ? QStringLiteral("Not signed in") : QStringLiteral("Signing in");
}

QString PanelViewModel::headerInitial() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->initial() : QString();
}

bool PanelViewModel::headerManaged() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account && account->managedBy.has_value();
}

QString PanelViewModel::headerHelp() const
{
    return m_showAccounts ? QStringLiteral("Hide accounts") : QStringLiteral("Show accounts");
}

QString PanelViewModel::headerAccessibleName() const
{
    const std::optional<Account> account = m_model.activeAccount();
    if (!account)
        return QStringLiteral("Brellow, %1").arg(headerSubtitle());
    return QStringLiteral("%1, %2. Accounts").arg(account->title(), account->subtitle());
}

void PanelViewModel::setShowAccounts(bool show)
{
    if (m_showAccounts == show)
        return;
    m_showAccounts = show;
    emit showAccountsChanged();
}

qreal PanelViewModel::chevronRotation() const
{
    return m_showAccounts ? 180 : 0;
}

// ---- Account list ---------------------------------------------------------------------------

void PanelViewModel::refreshAccountRows()
{
    const ControlGuards::State guards = ControlGuards::stateOf(m_model);
    const bool enabled = ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, guards);
    const bool signOutEnabled = ControlGuards::isEnabled(ControlGuards::Control::signOutOfOther, guards);
    const std::optional<Account> active = m_model.activeAccount();
    QVariantList rows;
    const QList<Account> &accounts = m_model.accounts();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const Account &account = accounts.at(i);
        if (active && account.id == active->id)
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("id"), account.id);
        row.insert(QStringLiteral("title"), account.title());
        row.insert(QStringLiteral("subtitle"), account.subtitle());
        row.insert(QStringLiteral("initial"), account.initial());
        row.insert(QStringLiteral("managed"), account.managedBy.has_value());
        // Ctrl+1 … Ctrl+9 reach the first nine positions only.
        row.insert(QStringLiteral("hint"), i <= 8 ? hint(QString::number(i + 1)) : QString());
        row.insert(QStringLiteral("help"), QStringLiteral("Connect to %1").arg(account.title()));
        row.insert(QStringLiteral("accessibleName"), QStringLiteral("%1, %2. Connect").arg(account.title(), account.subtitle()));
        row.insert(QStringLiteral("signOutTitle"), QStringLiteral("Sign Out of %1…").arg(account.title()));
        row.insert(QStringLiteral("enabled"), enabled);
        row.insert(QStringLiteral("signOutEnabled"), signOutEnabled);
        rows << row;
    }
    // Only a real change is announced: the list's rows are rebuilt on it, and a status refresh
    // every 2 s must not take the hover off the row under the pointer.
    if (rows == m_accountRows)
        return;
    m_accountRows = rows;
    emit accountRowsChanged();
}

bool PanelViewModel::addNetworkEnabled() const
{
    return ControlGuards::isEnabled(ControlGuards::Control::addNetwork, ControlGuards::stateOf(m_model));
}

QString PanelViewModel::signOutActiveTitle() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account ? QStringLiteral("Sign Out of %1…").arg(account->title()) : QString();
}

bool PanelViewModel::signOutActiveEnabled() const
{
    return ControlGuards::isEnabled(ControlGuards::Control::signOutOfActive, ControlGuards::stateOf(m_model));
}

// ---- sign-in block and prompt ---------------------------------------------------------------

bool PanelViewModel::signInBlockShown() const
{
    return !m_model.signIn().is(SignIn::Case::idle);
}

QString PanelViewModel::signInCase() const
{
    return m_model.signIn().caseName();
}

QString PanelViewModel::signInTitle() const
{
    const SignIn &state = m_model.signIn();
    switch (state.kind()) {
    case SignIn::Case::confirming:
        if (const std::optional<QString> client = state.client())
            return QStringLiteral("A link asks to add a Network managed by %1").arg(Partners::name(*client));
        return QStringLiteral("A link asks to sign %1 in").arg(thisComputer);
    case SignIn::Case::showingCode:
        if (state.start() && state.start()->prefilled())
            return QStringLiteral("Check the code, then approve in the browser");
        return QStringLiteral("Enter this code in the browser");
    default:
        return {};
    }
}

QString PanelViewModel::signInLine() const
{
    const SignIn &state = m_model.signIn();
    switch (state.kind()) {
    case SignIn::Case::confirming:
        return QStringLiteral("Continue in the window that opened.");
    case SignIn::Case::starting:
        return QStringLiteral("Asking for a code…");
    case SignIn::Case::showingCode:
        return QStringLiteral("Waiting for approval at %1").arg(state.start() ? state.start()->host() : QString());
    case SignIn::Case::connecting:
        return QStringLiteral("Approved. Connecting %1…").arg(thisComputer);
    default:
        return {};
    }
}

QString PanelViewModel::signInCode() const
{
    const SignIn &state = m_model.signIn();
    return state.is(SignIn::Case::showingCode) && state.start() ? state.start()->userCode : QString();
}

bool PanelViewModel::signInCodeCopyable() const
{
    const SignIn &state = m_model.signIn();
    return state.is(SignIn::Case::showingCode) && state.start() && !state.start()->prefilled();
}

QString PanelViewModel::signInMessage() const
{
    const SignIn &state = m_model.signIn();
    return state.is(SignIn::Case::failed) ? state.message() : QString();
}

bool PanelViewModel::signInRuleShown() const
{
    return signInBlockShown() && (signInPromptShown() || networkShown());
}

bool PanelViewModel::signInPromptShown() const
{
    return m_model.accounts().isEmpty() && m_model.signIn().is(SignIn::Case::idle);
}

QString PanelViewModel::promptTitle() const
{
    return QStringLiteral("Sign %1 in to your Network").arg(thisComputer);
}

QString PanelViewModel::promptText() const
{
    return thisComputerAtStart
        + QStringLiteral(" gets a private address and reaches your Devices and Services directly. The rest of your "
                         "internet stays as it is.");
}

// ---- connect row ----------------------------------------------------------------------------

bool PanelViewModel::networkShown() const
{
    return !m_model.accounts().isEmpty();
}

QString PanelViewModel::stateWord() const
{
    if (m_model.switching())
        return QStringLiteral("Switching…");
    if (m_model.isConnected())
        return QStringLiteral("Connected");
    if (m_model.isConnecting())
        return QStringLiteral("Connecting…");
    if (m_model.tunnel().status() == VPNStatus::disconnecting)
        return QStringLiteral("Disconnecting…");
    return QStringLiteral("Not connected");
}

QString PanelViewModel::stateExplanation() const
{
    const QString name = networkName(m_model.activeAccount(), QStringLiteral("your Network"));
    if (const std::optional<QString> &switching = m_model.switching())
        return QStringLiteral("To %1.").arg(*switching);
    if (m_model.isConnected())
        return QStringLiteral("%1 reaches %2.").arg(thisComputerAtStart, name);
    if (m_model.isConnecting())
        return QStringLiteral("Joining %1.").arg(name);
    return QStringLiteral("Turn on to reach Devices and Services.");
}

bool PanelViewModel::stateSpinning() const
{
    return m_model.isConnecting() || m_model.switching().has_value();
}

bool PanelViewModel::switchOn() const
{
    // A tunnel left running for another Network keeps the switch on: turning it off stops it.
    return m_model.isConnected() || m_model.isConnecting() || m_model.switching().has_value() || !m_model.strayTunnel().isEmpty();
}

bool PanelViewModel::switchEnabled() const
{
    return ControlGuards::isEnabled(ControlGuards::Control::connectSwitch, ControlGuards::stateOf(m_model));
}

QString PanelViewModel::switchAccessibleName() const
{
    return QStringLiteral("Connect %1 to %2").arg(thisComputer, networkName(m_model.activeAccount(), QStringLiteral("the Network")));
}

// ---- notices --------------------------------------------------------------------------------

QString PanelViewModel::errorNotice() const
{
    return m_model.errorLine();
}

QString PanelViewModel::extensionNotice() const
{
    const ExtensionState state = m_model.tunnel().extensionState();
    switch (state.kind()) {
    case ExtensionState::Kind::needsApproval:
        return QString::fromUtf8(PlatformTexts::approvalLead);
    case ExtensionState::Kind::failed:
        return QStringLiteral("The network extension could not be installed: ") + state.text();
    default:
        return {};
    }
}

QString PanelViewModel::extensionSymbol() const
{
    switch (m_model.tunnel().extensionState().kind()) {
    case ExtensionState::Kind::needsApproval:
        return QStringLiteral("exclamationmark.triangle");
    case ExtensionState::Kind::failed:
        return QStringLiteral("exclamationmark.circle");
    default:
        return {};
    }
}

QString PanelViewModel::extensionColor() const
{
    switch (m_model.tunnel().extensionState().kind()) {
    case ExtensionState::Kind::needsApproval:
        return QStringLiteral("warning");
    case ExtensionState::Kind::failed:
        return QStringLiteral("danger");
    default:
        return QStringLiteral("clear");
    }
}

QString PanelViewModel::extensionButton() const
{
    if (m_model.tunnel().extensionState().kind() == ExtensionState::Kind::needsApproval)
        return QString::fromUtf8(PlatformTexts::approvalButton);
    return {};
}

// ---- this computer's row --------------------------------------------------------------------

bool PanelViewModel::thisRowShown() const
{
    return !thisAddress().isEmpty();
}

QString PanelViewModel::thisTitle() const
{
    return QString::fromUtf8(PlatformTexts::thisComputerTitle);
}

QString PanelViewModel::thisTitleColor() const
{
    const std::optional<EngineStatus> &engine = m_model.engine();
    return engine && engine->self && m_model.isConnected() ? QStringLiteral("label") : QStringLiteral("textSecondary");
}

QString PanelViewModel::thisName() const
{
    const std::optional<EngineStatus> &engine = m_model.engine();
    if (engine && engine->self)
        return engine->self->name;
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->deviceName.value_or(QString()) : QString();
}

QString PanelViewModel::thisAddress() const
{
    if (!networkShown())
        return {};
    const std::optional<EngineStatus> &engine = m_model.engine();
    if (engine && engine->self)
        return engine->self->address;
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->address.value_or(QString()) : QString();
}

QString PanelViewModel::thisHelp() const
{
    return QStringLiteral("Copy %1's address").arg(thisComputer);
}

QString PanelViewModel::thisAccessibleName() const
{
    return QStringLiteral("%1, address %2. Copy").arg(thisTitle(), thisAddress());
}

bool PanelViewModel::thisCopied() const
{
    return m_copied == QStringLiteral("self");
}

// ---- lists ----------------------------------------------------------------------------------

bool PanelViewModel::listsShown() const
{
    return networkShown() && m_model.engine() && m_model.isConnected() && !m_model.switching();
}

bool PanelViewModel::skeletonShown() const
{
    // Also once connected, until the first status has come: the rows would otherwise vanish and
    // come back a moment later.
    const bool awaitingStatus = m_model.isConnected() && !m_model.engine();
    return networkShown() && !listsShown() && (m_model.isConnecting() || m_model.switching() || awaitingStatus);
}

bool PanelViewModel::listsScroll() const
{
    // Without a console nothing is cut, so the lists scroll instead.
    return !m_model.consoleURL().has_value();
}

// ---- commands -------------------------------------------------------------------------------

bool PanelViewModel::consoleShown() const
{
    return m_model.consoleURL().has_value();
}

QString PanelViewModel::consoleHelp() const
{
    return QStringLiteral("Manage %1 in the browser").arg(networkName(m_model.activeAccount(), QStringLiteral("the Network")));
}

QString PanelViewModel::updateTitle() const
{
    if (updateEmphasis())
        return QStringLiteral("Update to %1…").arg(m_updater->pending());
    return QStringLiteral("Check for Updates…");
}

bool PanelViewModel::updateEmphasis() const
{
    return m_updater && !m_updater->pending().isEmpty();
}

bool PanelViewModel::updateEnabled() const
{
    return updateEmphasis() || m_checkAlwaysEnabled || (m_updater && m_updater->canCheck());
}

QString PanelViewModel::settingsHint() const
{
    return hint(QStringLiteral(","));
}

QString PanelViewModel::quitHint() const
{
    return hint(QStringLiteral("Q"));
}

void PanelViewModel::setCheckAlwaysEnabled(bool on)
{
    if (m_checkAlwaysEnabled == on)
        return;
    m_checkAlwaysEnabled = on;
    emit changed();
}

// ---- actions --------------------------------------------------------------------------------

void PanelViewModel::toggleAccounts()
{
    if (hasAccount())
        setShowAccounts(!m_showAccounts);
}

std::optional<Account> PanelViewModel::accountWithID(const QString &id) const
{
    for (const Account &account : m_model.accounts()) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

void PanelViewModel::switchTo(const QString &id)
{
    if (!ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, ControlGuards::stateOf(m_model)))
        return;
    if (accountWithID(id))
        m_model.switchTo(id);
}

void PanelViewModel::signOutOf(const QString &id)
{
    if (!ControlGuards::isEnabled(ControlGuards::Control::signOutOfOther, ControlGuards::stateOf(m_model)))
        return;
    if (const std::optional<Account> account = accountWithID(id))
        confirmAndSignOut(*account);
}

void PanelViewModel::signOutOfActive()
{
    if (!ControlGuards::isEnabled(ControlGuards::Control::signOutOfActive, ControlGuards::stateOf(m_model)))
        return;
    if (const std::optional<Account> account = m_model.activeAccount())
        confirmAndSignOut(*account);
}

void PanelViewModel::confirmAndSignOut(const Account &account)
{
    if (!m_hooks.confirmSignOut)
        return;
    // The alert answers later, never inside the handler that asked: the row that asked may be
    // gone by then, and so may this view model.
    m_hooks.confirmSignOut(account, [self = QPointer<PanelViewModel>(this), id = account.id](bool confirmed) {
        if (confirmed && self)
            self->signOutConfirmed(id);
    });
}

void PanelViewModel::signOutConfirmed(const QString &id)
{
    // The model may have moved on while the alert was open: the guards decide again.
    if (!accountWithID(id))
        return;
    const bool active = m_model.activeAccount() && m_model.activeAccount()->id == id;
    const auto control = active ? ControlGuards::Control::signOutOfActive : ControlGuards::Control::signOutOfOther;
    if (!ControlGuards::isEnabled(control, ControlGuards::stateOf(m_model)))
        return;
    m_model.signOut(id);
}

void PanelViewModel::addNetwork()
{
    signIn();
}

void PanelViewModel::signIn()
{
    if (!addNetworkEnabled())
        return;
    m_model.startSignIn(std::nullopt);
}

void PanelViewModel::showSignInWindow()
{
    m_model.showSignInWindow(true);
}

void PanelViewModel::cancelSignIn()
{
    m_model.cancelSignIn();
}

void PanelViewModel::openSignInPageAgain()
{
    const SignIn &state = m_model.signIn();
    if (state.is(SignIn::Case::showingCode) && state.start())
        m_model.openSignInPage(*state.start());
}

void PanelViewModel::getNewCode()
{
    const SignIn &state = m_model.signIn();
    if (state.is(SignIn::Case::failed))
        m_model.startSignIn(state.client());
}

void PanelViewModel::setConnected(bool on)
{
    if (!switchEnabled())
        return;
    m_model.setConnected(on);
}

void PanelViewModel::grantEnginePrivilege()
{
    if (m_model.tunnel().extensionState().kind() == ExtensionState::Kind::needsApproval && m_hooks.grantEnginePrivilege)
        m_hooks.grantEnginePrivilege();
}

void PanelViewModel::copyThisAddress()
{
    const QString address = thisAddress();
    if (!address.isEmpty())
        copy(address, QStringLiteral("self"));
}

void PanelViewModel::copyDevice(const QString &address)
{
    copy(address, QStringLiteral("d:") + address);
}

void PanelViewModel::activateService(const QString &name, const QString &address, const QString &openUrl)
{
    if (!openUrl.isEmpty()) {
        open(QUrl(openUrl));
        return;
    }
    copy(address, QStringLiteral("s:") + name);
}

void PanelViewModel::copy(const QString &text, const QString &key)
{
    if (m_hooks.copyText)
        m_hooks.copyText(text);
    else if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    setCopied(key);
    m_copiedTimer.start();
}

void PanelViewModel::setCopied(std::optional<QString> key)
{
    if (m_copied == key)
        return;
    m_copied = std::move(key);
    m_rows.setCopied(m_copied);
    emit copiedChanged();
}

void PanelViewModel::openConsole()
{
    if (const std::optional<QUrl> url = m_model.consoleURL())
        open(*url);
}

void PanelViewModel::checkForUpdates()
{
    if (!updateEnabled())
        return;
    if (m_hooks.checkForUpdates)
        m_hooks.checkForUpdates();
    else if (m_updater)
        m_updater->checkForUpdates();
}

void PanelViewModel::openSettings()
{
    if (m_hooks.showSettings)
        m_hooks.showSettings();
}

void PanelViewModel::quit()
{
    if (m_hooks.quit)
        m_hooks.quit();
    else
        QCoreApplication::quit();
}

void PanelViewModel::shortcut(int n)
{
    const QList<Account> &accounts = m_model.accounts();
    if (n < 1 || n > 9 || n > accounts.size())
        return;
    // The shortcut acts like the row: not while a switch or sign-out runs.
    if (!ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, ControlGuards::stateOf(m_model)))
        return;
    m_model.switchTo(accounts.at(n - 1).id);
}

void PanelViewModel::open(const QUrl &url)
{
    if (m_hooks.openURL)
        m_hooks.openURL(url);
    else
        QDesktopServices::openUrl(url);
}
