/*
 * Holds the Accounts, the active choice, the engine status and the sign-in state, and works out
 * from them and the tunnel what the panel, the icon and the bus show. State comes in through
 * setters that compare with the old value before they signal a change. Connected, connecting,
 * stray and icon states are computed on demand; noteTunnelState() compares them with the last
 * announced ones, so it has to run after a change to the Accounts, the active ID, the queue or the
 * tunnel. The store is read in loadAccounts(), or in listStore() followed by adoptListing().
 */
#include "model/AppModel.h"

#include "accounts/AccountError.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConfig.h"
#include "analytics/UsageEvent.h"
#include "async/Errors.h"
#include "async/Sleep.h"
#include "defaults/Defaults.h"
#include "engine/StatusDecoder.h"
#include "engine/StatusEquality.h"
#include "engine/StatusRelease.h"
#include "model/BoundedTunnel.h"
#include "model/SignInWindowControl.h"
#include "model/SystemInfo.h"
#include "model/UserMessage.h"
#include "panel/NetworkTransport.h"
#include "panel/PanelClient.h"
#include "panel/PanelDefaults.h"
#include "panel/SignInPoller.h"
#include "platform/PlatformTexts.h"
#include "proof/LoopbackProof.h"
#include "secrets/KeychainItems.h"
#include "tunnel/AccountSwitch.h"
#include "tunnel/TunnelController.h"
#include "tunnel/EngineMessage.h"
#include "tunnel/TunnelOptions.h"

#include "BuildSettings.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

const QString activeAccountKey = QStringLiteral("activeAccount");

// The store could not be listed, so a new Account could end up sharing the engine's default
// state with one that is stored but not known here.
class AccountsNotListed : public AppError
{
public:
    explicit AccountsNotListed(QString reason)
        : m_reason(std::move(reason))
    {
    }
    // The reason ends the sentence; listStore() fills it with the user message of the store's own
    // error.
    QString description() const override
    {
        return QStringLiteral("Brellow could not read the Networks in the keyring, so it cannot add one now: ") + m_reason;
    }

private:
    QString m_reason;
};

} // namespace

// Takes over the moved parts of the Environment. m_store is built from the member m_items because
// environment.items has been moved from by then, so m_items must stay declared before m_store.
AppModel::AppModel(Environment environment, QObject *parent)
    : QObject(parent)
    , m_items(std::move(environment.items))
    , m_defaults(std::move(environment.defaults))
    , m_transport(std::move(environment.transport))
    , m_tunnel(std::move(environment.tunnel))
    , m_store(m_items)
    , m_signInWindow(environment.signInWindow)
    , m_openURL(std::move(environment.openURL))
    , m_now(std::move(environment.now))
    , m_hostName(environment.hostName)
    , m_stopTimeout(environment.stopTimeout)
    , m_approvalTimeout(environment.approvalTimeout)
    , m_loopbackLifetime(environment.loopbackLifetime)
    , m_pollInterval(environment.pollInterval)
{
    // An Environment without these two functions gets the desktop's URL handler and the current
    // UTC time.
    if (!m_openURL)
        m_openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
    connect(&m_queue, &TunnelQueue::changed, this, [this] {
        // Busy is updated before the tunnel state, and queueDrained comes last, so its listeners
        // find both up to date.
        setBusy(!m_queue.isIdle());
        // A tunnel left running for another Account is told only once nothing is under way.
        noteTunnelState();
        if (m_queue.isIdle()) {
            askStatusOnceConnected();
            emit queueDrained();
        }
    });
    connect(&m_queue, &TunnelQueue::ended, this, [this](TunnelQueue::Kind kind) {
        if (kind == TunnelQueue::Kind::switchAccount || kind == TunnelQueue::Kind::signOut)
            emit operationFinished();
    });
    connect(m_tunnel.get(), &TunnelController::runnerChanged, this, &AppModel::noteTunnelState);
}

AppModel::~AppModel()
{
    m_signInTask.cancel();
    m_poller.cancel();
    m_startupTask.cancel();
}

AppModel &AppModel::shared()
{
    // Built on the first call and not deleted, so the model outlives the windows in main(), which
    // takes its sign-in window back before it returns.
    static AppModel *model = [] {
        Environment environment;
        environment.items = std::make_shared<KeychainItems>(KeychainItems::forApplication());
        environment.defaults = std::make_shared<Defaults>(Defaults::standardPath());
        environment.transport = std::make_shared<NetworkTransport>();
        environment.tunnel = std::make_unique<TunnelController>();
        return new AppModel(std::move(environment));
    }();
    return *model;
}

Analytics &AppModel::analytics()
{
    if (!m_analytics)
        m_analytics = std::make_unique<Analytics>(AnalyticsConfig::rybbitURL(), AnalyticsConfig::rybbitSiteID(), *m_defaults, m_transport,
                                                  Analytics::standardBase());
    return *m_analytics;
}

// ---- published state ----------------------------------------------------------------------

void AppModel::setAccounts(QList<Account> accounts)
{
    if (accounts == m_accounts)
        return;
    m_accounts = std::move(accounts);
    emit accountsChanged();
    // The tunnel's owner is looked up in this list, so a new list can turn a connected tunnel into
    // a stray one while the tunnel itself stays as it was.
    noteTunnelState();
}

void AppModel::setActiveID(std::optional<QString> id, bool persist)
{
    // Saved before the comparison below: an Account that became active as a fallback, unsaved, is
    // still written when it is later set with persist, though no signal follows.
    if (persist) {
        if (id)
            m_defaults->setString(activeAccountKey, *id);
        else
            m_defaults->remove(activeAccountKey);
    }
    if (id == m_activeID)
        return;
    m_activeID = std::move(id);
    emit activeIDChanged();
    noteTunnelState();
}

void AppModel::setSignIn(SignIn state)
{
    if (state == m_signIn)
        return;
    m_signIn = std::move(state);
    emit signInChanged();
}

void AppModel::setEngine(std::optional<EngineStatus> engine)
{
    // Always assigned; observers hear of it only when something changed.
    StatusEquality::Differences differences = StatusEquality::differences(m_engine, engine);
    // The comparison has to come first, since this line moves the new status in and hands the old
    // one to releaseStatus().
    releaseStatus(std::exchange(m_engine, std::move(engine)));
    noteEngineChange(std::move(differences));
}

// Changes the held status in place instead of replacing it; the superseded parts are released and
// the differences announced just as in setEngine().
void AppModel::updateEngine(StatusUpdate update)
{
    StatusUpdate::Applied applied = std::move(update).applyTo(m_engine);
    releaseStatus(std::move(applied.superseded));
    noteEngineChange(std::move(applied.differences));
}

void AppModel::noteEngineChange(StatusEquality::Differences differences)
{
    if (differences.none())
        return;
    // Records the version the differences start from: at version 7, from is 7 and the version then
    // becomes 8. Only the latest change is kept, so an observer that last saw 6 cannot catch up
    // from it. Both are set before the signal, so handlers read the new pair.
    m_lastEngineChange = EngineChange{.from = m_engineVersion, .differences = std::move(differences)};
    ++m_engineVersion;
    emit engineChanged();
    if (iconState() != m_lastIconState) {
        m_lastIconState = iconState();
        emit iconStateChanged();
    }
}

void AppModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void AppModel::setSwitching(std::optional<QString> title)
{
    if (title == m_switching)
        return;
    m_switching = std::move(title);
    emit switchingChanged();
    // A pending switch forces the connecting icon, so the icon can change here while the tunnel's
    // state does not.
    if (iconState() != m_lastIconState) {
        m_lastIconState = iconState();
        emit iconStateChanged();
    }
}

void AppModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void AppModel::noteTunnelState()
{
    const TunnelState now{isConnected(), isConnecting(), strayTunnel()};
    if (now != m_lastTunnelState) {
        m_lastTunnelState = now;
        emit tunnelStateChanged();
    }
    // Checked apart from the state above, because the icon also depends on the pending switch and
    // on the engine's devices.
    if (iconState() != m_lastIconState) {
        m_lastIconState = iconState();
        emit iconStateChanged();
    }
}

// ---- derived ------------------------------------------------------------------------------

std::optional<Account> AppModel::activeAccount() const
{
    if (m_accounts.isEmpty())
        return std::nullopt;
    // An ID that is not in the list falls through to the first Account: with A and B listed and C
    // active, the result is A. Only an empty list gives none.
    if (m_activeID) {
        for (const Account &account : m_accounts) {
            if (account.id == *m_activeID)
                return account;
        }
    }
    return m_accounts.first();
}

std::optional<TunnelOwner> AppModel::tunnelOwner() const
{
    if (m_tunnel->isStopped())
        return std::nullopt;
    return TunnelOwner::of(m_tunnel->runner(), m_accounts, m_signedOut);
}

bool AppModel::isConnected() const
{
    // A preview value replaces the tunnel's real state, here and in isConnecting().
    if (m_previewConnected)
        return *m_previewConnected;
    if (m_tunnel->status() != VPNStatus::connected)
        return false;
    const std::optional<TunnelOwner> owner = tunnelOwner();
    // A tunnel that is up for B while A is active does not count as connected; strayTunnel()
    // reports it once the queue is idle. Without an active Account the comparison with the empty
    // optional is false.
    return owner && owner->listed && owner->accountID == activeAccountID();
}

bool AppModel::isConnecting() const
{
    if (m_previewConnecting)
        return true;
    if (m_previewConnected)
        return false;
    const VPNStatus status = m_tunnel->status();
    if (status != VPNStatus::connecting && status != VPNStatus::reasserting)
        return false;
    // Coming up for an Account that is gone is no connecting of ours.
    const std::optional<TunnelOwner> owner = tunnelOwner();
    // An owner that is not known yet, or has no ID, still counts as connecting. Unlike in
    // isConnected(), a listed owner need not be the active Account.
    return !owner || owner->listed || owner->accountID.isEmpty();
}

QString AppModel::strayTunnel() const
{
    // While the queue works, a tunnel of another Account may just be waiting for its turn to stop,
    // so nothing is reported until it is idle.
    if (m_previewConnected || m_previewConnecting || !m_queue.isIdle() || !isRunningStatus(m_tunnel->status()))
        return {};
    const std::optional<TunnelOwner> owner = tunnelOwner();
    if (!owner || (owner->listed && owner->accountID == activeAccountID()))
        return {};
    const QString whose = owner->title.isEmpty() ? QStringLiteral("another Network") : owner->title;
    return QStringLiteral("The tunnel of %1 did not stop. Disconnect to stop it.").arg(whose);
}

QString AppModel::errorLine() const
{
    // One line shows one problem: an explicit error hides a stray tunnel, which hides the note on
    // unreadable Networks.
    if (m_error)
        return *m_error;
    if (const QString stray = strayTunnel(); !stray.isEmpty())
        return stray;
    return unreadableAccountsText();
}

QString AppModel::unreadableAccountsText() const
{
    if (m_unreadableAccounts <= 0)
        return {};
    if (m_unreadableAccounts == 1)
        return QStringLiteral("One stored Network could not be read; it stays in the keyring as it is.");
    return QStringLiteral("%1 stored Networks could not be read; they stay in the keyring as they are.").arg(m_unreadableAccounts);
}

AppModel::IconState AppModel::iconState() const
{
    if (m_switching || isConnecting())
        return IconState::connecting;
    if (!isConnected())
        return IconState::disconnected;
    // Relayed needs at least one online device and no online device with another kind of
    // connection. Two online devices, one of them relayed, give connected; so does a missing
    // status or a list with every device offline.
    bool anyOnline = false;
    if (m_engine) {
        for (const EngineStatus::Device &device : m_engine->devices) {
            if (!device.online)
                continue;
            anyOnline = true;
            if (device.connection != EngineStatus::Connection::relayed)
                return IconState::connected;
        }
    }
    return anyOnline ? IconState::relayed : IconState::connected;
}

std::optional<QUrl> AppModel::consoleURL() const
{
    const std::optional<Account> account = activeAccount();
    if (!account || account->managedBy)
        return std::nullopt;
    QUrl url(account->panelURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    QString path = url.path();
    // The slash is added only when missing, so the paths "/base" and "/base/" both become
    // "/base/app", and an empty path becomes "/app".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("app"));
    return url;
}

// Passing no value and false returns to the tunnel's real state. Both signals go out even when
// nothing changed.
void AppModel::setPreview(std::optional<bool> connected, bool connecting)
{
    m_previewConnected = connected;
    m_previewConnecting = connecting;
    emit tunnelStateChanged();
    m_lastIconState = iconState();
    emit iconStateChanged();
}

void AppModel::showSample(Sample sample)
{
    setAccounts(std::move(sample.accounts));
    // Not persisted, so a sample leaves the user's saved choice alone.
    setActiveID(std::move(sample.activeID), false);
    setEngine(std::move(sample.engine));
    setSignIn(std::move(sample.signIn));
    setSwitching(std::move(sample.switching));
    setPreview(sample.previewConnected, sample.previewConnecting);
    setError(std::move(sample.error));
}

// ---- the Accounts -------------------------------------------------------------------------

void AppModel::loadAccounts()
{
    QList<Account> accounts;
    try {
        const AccountStore::Listing listing = m_store.list();
        accounts = listing.accounts;
        m_unreadableAccounts = listing.unreadable;
        m_accountsListed = true;
    } catch (const std::exception &) {
        // Nothing to show, but unknown rather than empty: listed again before a sign-in adds
        // an Account and when the panel opens.
        m_accountsListed = false;
    }
    // After a failed listing this clears the shown Accounts; the count of unreadable ones keeps
    // its earlier value.
    setAccounts(accounts);
    const std::optional<QString> saved = m_defaults->string(activeAccountKey);
    std::optional<QString> active;
    if (saved && std::any_of(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == *saved; }))
        active = saved;
    else if (!accounts.isEmpty())
        active = accounts.first().id;
    // The fallback is not persisted. After a failed listing there is no active ID, and saving that
    // would remove the stored choice that a later successful listing restores.
    setActiveID(active, false);
}

void AppModel::reloadAccounts()
{
    // Does nothing once a listing has succeeded; it is a retry, not a refresh.
    if (!m_accountsListed)
        loadAccounts();
}

AccountStore::Listing AppModel::listStore() const
{
    // Leaves the model as it is, whether it succeeds or throws; adoptListing() is what takes the
    // result in.
    try {
        return m_store.list();
    } catch (const std::exception &error) {
        throw AccountsNotListed(userMessage(error));
    }
}

void AppModel::adoptListing(AccountStore::Listing listing)
{
    // Read before the flag is set below, as it decides whether the saved choice is consulted.
    const bool wasListed = m_accountsListed;
    m_accountsListed = true;
    // Set before the Accounts, so a handler of accountsChanged that reads errorLine() gets the
    // count of the same listing.
    m_unreadableAccounts = listing.unreadable;
    setAccounts(std::move(listing.accounts));
    if (m_activeID && isListed(*m_activeID))
        return;
    // First known listing: the saved choice, as at start.
    const std::optional<QString> saved = wasListed ? std::nullopt : m_defaults->string(activeAccountKey);
    // Reached when the active Account is missing from the new list. On a later listing saved is
    // empty, so the first Account takes over.
    if (saved && isListed(*saved))
        setActiveID(saved, false);
    else
        setActiveID(m_accounts.isEmpty() ? std::nullopt : std::optional<QString>(m_accounts.first().id), false);
}

std::optional<Account> AppModel::listedAccount(const QString &id) const
{
    for (const Account &account : m_accounts) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

bool AppModel::isListed(const QString &id) const
{
    return std::any_of(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; });
}

std::optional<QString> AppModel::activeAccountID() const
{
    // Goes through activeAccount(), so it includes the fallback to the first Account and can
    // differ from m_activeID.
    const std::optional<Account> active = activeAccount();
    return active ? std::optional<QString>(active->id) : std::nullopt;
}

std::chrono::milliseconds AppModel::approvalBound() const
{
    // The timeout is in seconds. It is multiplied before the integer conversion, so a fraction
    // would survive: 2.5 becomes 2500 ms, not 2000.
    return std::chrono::milliseconds(qint64(m_approvalTimeout * 1000));
}

std::chrono::milliseconds AppModel::signOutStartBound() const
{
    // The sign-out start has the stop bound: the whole sign-out must end, approval or not.
    return std::chrono::milliseconds(qint64(m_stopTimeout * 1000));
}

