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

// User-defaults keys.
const QString activeAccountKey = QStringLiteral("activeAccount");
const QString legacyMemberKey = QStringLiteral("member");
const QString legacyAddressKey = QStringLiteral("address");

// Texts used inside coroutines live out here: GCC 12 cannot compile QStringLiteral in a
// coroutine body.
const QString deniedText = QStringLiteral("The sign-in was denied in the browser.");
const QString expiredText = QStringLiteral("The code expired before it was approved. Get a new code and try again.");
const QString couldNotSwitchText = QStringLiteral("Could not switch to ");

// The store could not be listed, so a new Account could end up sharing the engine's default
// state with one that is stored but not known here.
class AccountsNotListed : public AppError
{
public:
    explicit AccountsNotListed(QString reason)
        : m_reason(std::move(reason))
    {
    }
    QString description() const override
    {
        return QStringLiteral("Brellow could not read the Networks in the keyring, so it cannot add one now: ") + m_reason;
    }

private:
    QString m_reason;
};

} // namespace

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
    if (!m_openURL)
        m_openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
}

AppModel::~AppModel()
{
    m_signInTask.cancel();
    m_poller.cancel();
    m_startupTask.cancel();
}

AppModel &AppModel::shared()
{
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
}

void AppModel::setActiveID(std::optional<QString> id, bool persist)
{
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
    releaseStatus(std::exchange(m_engine, std::move(engine)));
    noteEngineChange(std::move(differences));
}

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

// ---- derived ------------------------------------------------------------------------------

std::optional<Account> AppModel::activeAccount() const
{
    if (m_accounts.isEmpty())
        return std::nullopt;
    if (m_activeID) {
        for (const Account &account : m_accounts) {
            if (account.id == *m_activeID)
                return account;
        }
    }
    return m_accounts.first();
}

bool AppModel::isConnected() const
{
    if (m_previewConnected)
        return *m_previewConnected;
    return m_tunnel->status() == VPNStatus::connected;
}

bool AppModel::isConnecting() const
{
    if (m_previewConnecting)
        return true;
    if (m_previewConnected)
        return false;
    const VPNStatus status = m_tunnel->status();
    return status == VPNStatus::connecting || status == VPNStatus::reasserting;
}

AppModel::IconState AppModel::iconState() const
{
    if (m_switching || isConnecting())
        return IconState::connecting;
    if (!isConnected())
        return IconState::disconnected;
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
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("app"));
    return url;
}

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
    setActiveID(std::move(sample.activeID), false);
    setEngine(std::move(sample.engine));
    setSignIn(std::move(sample.signIn));
    setSwitching(std::move(sample.switching));
    setPreview(sample.previewConnected, sample.previewConnecting);
    setError(std::move(sample.error));
}

// ---- start-up -----------------------------------------------------------------------------

void AppModel::start()
{
    if (m_started)
        return;
    m_started = true;

    // Earlier versions kept the Member and this computer's address in the settings; they seed
    // the migrated Account and are then dropped.
    std::optional<EngineStatus::Member> member;
    if (const std::optional<QByteArray> data = m_defaults->data(legacyMemberKey)) {
        try {
            member = EngineStatus::Member::fromJson(*data);
        } catch (const std::exception &) {
        }
    }
    AccountStore::Remembered remembered;
    if (member) {
        remembered.memberName = member->name;
        remembered.memberEmail = member->email;
    }
    remembered.address = m_defaults->string(legacyAddressKey);
    try {
        m_store.migrateLegacy(remembered, m_now());
    } catch (const std::exception &) {
    }
    m_defaults->remove(legacyMemberKey);
    m_defaults->remove(legacyAddressKey);

    loadAccounts();
    m_startupTask = TaskHandle::start([this](CancelToken token) { return runStartup(token); });
}

void AppModel::loadAccounts()
{
    QList<Account> accounts;
    try {
        accounts = m_store.load();
        m_accountsListed = true;
    } catch (const std::exception &) {
        // Nothing to show, but unknown rather than empty: listed again before a sign-in adds
        // an Account and when the panel opens.
        m_accountsListed = false;
    }
    setAccounts(accounts);
    const std::optional<QString> saved = m_defaults->string(activeAccountKey);
    std::optional<QString> active;
    if (saved && std::any_of(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == *saved; }))
        active = saved;
    else if (!accounts.isEmpty())
        active = accounts.first().id;
    setActiveID(active, false);
}

void AppModel::reloadAccounts()
{
    if (!m_accountsListed)
        loadAccounts();
}

QList<Account> AppModel::listStore() const
{
    try {
        return m_store.load();
    } catch (const std::exception &error) {
        throw AccountsNotListed(userMessage(error));
    }
}

void AppModel::adoptListing(QList<Account> accounts)
{
    const bool wasListed = m_accountsListed;
    m_accountsListed = true;
    setAccounts(std::move(accounts));
    if (m_activeID && isListed(*m_activeID))
        return;
    // First known listing: the saved choice, as at start.
    const std::optional<QString> saved = wasListed ? std::nullopt : m_defaults->string(activeAccountKey);
    if (saved && isListed(*saved))
        setActiveID(saved, false);
    else
        setActiveID(m_accounts.isEmpty() ? std::nullopt : std::optional<QString>(m_accounts.first().id), false);
}

bool AppModel::isListed(const QString &id) const
{
    return std::any_of(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; });
}

std::optional<QString> AppModel::activeAccountID() const
{
    const std::optional<Account> active = activeAccount();
    return active ? std::optional<QString>(active->id) : std::nullopt;
}

std::chrono::milliseconds AppModel::approvalBound() const
{
    return std::chrono::milliseconds(qint64(m_approvalTimeout * 1000));
}

std::chrono::milliseconds AppModel::signOutStartBound() const
{
    // The sign-out start has the stop bound: the whole sign-out must end, approval or not.
    return std::chrono::milliseconds(qint64(m_stopTimeout * 1000));
}

QCoro::Task<void> AppModel::runStartup(CancelToken token)
{
    QPointer<AppModel> self(this);
    co_await m_tunnel->loadConfiguration();
    if (!self)
        co_return;
    m_lastStatus = m_tunnel->status();
    // Subscribed only now, after loading: the first delivery equals lastStatus and sends no
    // usage event, however the status moved while the configuration loaded.
    connect(m_tunnel.get(), &TunnelController::statusChanged, this, &AppModel::onStatusChanged);
    onStatusChanged();
    co_await sendUsage(int(UsageEvent::appOpened));
    if (!self || token.isCancelled())
        co_return;

    const bool wasConnected = isConnected();
    if (m_tunnel->hasConfiguration()) {
        const bool replaced = co_await m_tunnel->activateBundledExtension();
        if (!self)
            co_return;
        if (replaced && wasConnected && activeAccount()) {
            co_await m_tunnel->waitUntilStopped(m_stopTimeout);
            if (!self)
                co_return;
            // A switch or sign-out that began meanwhile decides what the tunnel runs.
            if (!m_switching && !m_busy)
                setConnected(true);
            co_return;
        }
    }
    const std::optional<Account> account = activeAccount();
    if (account && isConnected() && PanelDefaults::allows(account->panelURL, PanelDefaults::extraPanels())) {
        co_await m_tunnel->send(EngineMessage::token(account->panelURL, account->deviceID, account->deviceToken));
    }
}

QCoro::Task<void> AppModel::sendUsage(int event)
{
    co_await analytics().send(UsageEvent(event), {});
}

std::optional<UsageEvent> AppModel::usageEventForStatusChange(VPNStatus last, VPNStatus now)
{
    // Only the step from connected straight to disconnected counts as a disconnection; a tunnel
    // that passes through disconnecting reports none.
    if (now == VPNStatus::disconnected && last == VPNStatus::connected)
        return UsageEvent::disconnected;
    if (now == VPNStatus::connected && last != VPNStatus::connected)
        return UsageEvent::connected;
    return std::nullopt;
}

void AppModel::onStatusChanged()
{
    const VPNStatus status = m_tunnel->status();
    if (const std::optional<UsageEvent> event = usageEventForStatusChange(m_lastStatus, status))
        TaskHandle::start([this, event = *event](CancelToken) { return sendUsage(int(event)); });
    if (status != VPNStatus::connected)
        setEngine(std::nullopt);
    emit tunnelStateChanged();
    if (iconState() != m_lastIconState) {
        m_lastIconState = iconState();
        emit iconStateChanged();
    }
    m_lastStatus = status;
}

// ---- connect, status loop -----------------------------------------------------------------

void AppModel::setConnected(bool on)
{
    const std::optional<Account> account = activeAccount();
    if (!account)
        return;
    setError(std::nullopt);
    if (!on) {
        m_tunnel->stopConnection();
        return;
    }
    if (!PanelDefaults::allows(account->panelURL, PanelDefaults::extraPanels())) {
        setError(AccountError::panelNotAllowed(account->panelURL).description());
        return;
    }
    // The switch cannot be turned on twice: a tunnel that runs or is coming up stays as it is.
    if (isRunningStatus(m_tunnel->status()))
        return;
    TaskHandle::start([this, account = *account](CancelToken) -> QCoro::Task<void> {
        QPointer<AppModel> self(this);
        try {
            if (m_tunnel->status() == VPNStatus::disconnecting) {
                // Still going down: start once it is down.
                co_await m_tunnel->waitUntilStopped(m_stopTimeout);
                if (!self)
                    co_return;
                if (isRunningStatus(m_tunnel->status()) || m_switching || m_busy || activeAccountID() != account.id)
                    co_return;
            }
            co_await m_tunnel->start(TunnelOptions::connect(account, m_accounts, std::nullopt), approvalBound());
        } catch (const std::exception &error) {
            if (self)
                setError(userMessage(error));
        }
    });
}

void AppModel::startPolling()
{
    if (m_previewConnected)
        return;
    m_poller.cancel();
    m_poller = TaskHandle::start([this](CancelToken token) { return runPolling(token); });
}

void AppModel::stopPolling()
{
    m_poller.cancel();
    m_poller = TaskHandle();
}

QCoro::Task<void> AppModel::runPolling(CancelToken token)
{
    QPointer<AppModel> self(this);
    while (!token.isCancelled()) {
        co_await refresh();
        if (!self || token.isCancelled())
            co_return;
        try {
            co_await cancellableSleep(m_pollInterval, token);
        } catch (const CancelledError &) {
        }
    }
}

QCoro::Task<void> AppModel::refresh()
{
    if (!isConnected() || m_switching)
        co_return;
    QPointer<AppModel> self(this);
    const std::optional<QString> asked = activeAccountID();
    // The reply tells how the tunnel stood when it was asked: it belongs to nobody once another
    // Account is active, a switch has begun or the tunnel is down.
    const auto stillAsked = [&] { return isConnected() && !m_switching && activeAccountID() == asked; };
    const std::optional<QByteArray> reply = co_await m_tunnel->send(EngineMessage::status());
    if (!self || !reply || !stillAsked())
        co_return;
    // Decoded on the decoding worker as an update of the document the model holds now: only the
    // entries that changed are kept, and they replace those in the model's lists.
    std::optional<StatusUpdate> update = co_await StatusDecoder::decode(*reply, m_engine);
    if (!self || !update)
        co_return;
    // The same again after the decode. A document published meanwhile is no longer the one the
    // update was decoded against: the update is then applied whole (see StatusUpdate).
    if (!stillAsked())
        co_return;
    publishStatus(std::move(*update));
}

void AppModel::publishStatus(StatusUpdate update)
{
    updateEngine(std::move(update));
    copyStatusIntoActiveAccount();
}

void AppModel::publishStatus(EngineStatus status)
{
    setEngine(std::move(status));
    copyStatusIntoActiveAccount();
}

void AppModel::copyStatusIntoActiveAccount()
{
    const std::optional<Account> active = activeAccount();
    if (!active || !m_engine)
        return;
    const EngineStatus &status = *m_engine;
    Account updated = *active;
    if (status.member) {
        updated.memberName = status.member->name;
        updated.memberEmail = status.member->email;
    }
    if (status.networkDomain && !status.networkDomain->isEmpty())
        updated.network = status.networkDomain;
    if (status.self) {
        updated.deviceName = status.self->name;
        updated.address = status.self->address;
    }
    if (updated == *active)
        return;
    try {
        m_store.save(updated);
    } catch (const std::exception &) {
        return;
    }
    QList<Account> accounts = m_accounts;
    for (Account &account : accounts) {
        if (account.id == updated.id)
            account = updated;
    }
    setAccounts(accounts);
}

void AppModel::setAllowIncoming(bool allow)
{
    TaskHandle::start([this, allow](CancelToken) -> QCoro::Task<void> {
        QPointer<AppModel> self(this);
        co_await m_tunnel->send(EngineMessage::allowIncoming(allow));
        if (self)
            co_await refresh();
    });
}

// ---- sign-in ------------------------------------------------------------------------------

void AppModel::setSignInWindow(SignInWindowControl *window)
{
    m_signInWindow = window;
}

void AppModel::showWindow(bool activating)
{
    if (!m_signInWindow)
        return;
    if (activating)
        m_signInWindow->showActivating();
    else
        m_signInWindow->showWithoutActivating();
}

void AppModel::hideWindow()
{
    if (m_signInWindow)
        m_signInWindow->hide();
}

void AppModel::openLink(const QUrl &url)
{
    const std::optional<DeepLink> link = DeepLink::parse(url);
    if (!link)
        return;
    switch (m_signIn.kind()) {
    case SignIn::Case::idle:
    case SignIn::Case::confirming:
    case SignIn::Case::failed:
        setSignIn(SignIn::confirming(*link));
        break;
    default:
        break;
    }
    showWindow(false);
}

void AppModel::startSignIn(std::optional<QString> client)
{
    m_signInTask.cancel();
    setError(std::nullopt);
    setSignIn(SignIn::starting(client));
    showWindow(false);
    const quint64 generation = ++m_signInGeneration;
    m_signInTask = TaskHandle::start([this, client, generation](CancelToken token) { return runSignIn(client, generation, token); });
}

void AppModel::cancelSignIn()
{
    m_signInTask.cancel();
    m_signInTask = TaskHandle();
    // A cancelled task must never write the state again, whatever it was doing.
    ++m_signInGeneration;
    setSignIn(SignIn::idle());
    hideWindow();
}

void AppModel::openSignInPage(const SignInStart &start)
{
    const std::optional<QUrl> link = start.link();
    if (!link)
        return;
    m_openURL(*link);
    showWindow(false);
}

QCoro::Task<void> AppModel::runSignIn(std::optional<QString> client, quint64 generation, CancelToken token)
{
    QPointer<AppModel> self(this);
    // Only the newest sign-in may write the state; an older one that wakes up later is mute.
    auto current = [&] { return self && generation == m_signInGeneration; };

    std::shared_ptr<LoopbackProof> proof;
    try {
        // Built before the await: GCC 12 cannot keep an initializer list across a suspension.
        const QStringList allowing(1, PanelDefaults::url().toString());
        proof = co_await LoopbackProof::start(allowing, std::chrono::milliseconds(qint64(m_loopbackLifetime * 1000)));
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;

    try {
        // Without a listing of the store no Account may be added: ask for none either.
        if (!m_accountsListed)
            adoptListing(listStore());
        const QUrl panel = PanelDefaults::url();
        PanelClient client_(panel, m_transport);
        // Read for each sign-in: the computer may have been renamed since the last one.
        const QString hostName = m_hostName.isEmpty() ? SystemInfo::hostName() : m_hostName;
        std::optional<LoopbackOffer> offer;
        if (proof)
            offer = proof->offer();
        const DeviceInfo device(hostName, SystemInfo::osFamily(), SystemInfo::appVersion(), client, SystemInfo::osVersionText(), offer);

        const SignInStart start = co_await client_.startSignIn(device, token);
        token.throwIfCancelled();
        if (!current())
            throw CancelledError();
        if (proof)
            proof->allow({start.verificationURL});
        setSignIn(SignIn::showingCode(start, client));
        openSignInPage(start);

        // Named before the await: GCC 12 frees a capturing lambda twice when it is built inside a
        // co_await expression.
        const SignInPoller::Poll poll = [client_, token](QString deviceCode) { return client_.pollToken(std::move(deviceCode), token); };
        const SignInPoller::Sleep sleep = SignInPoller::taskSleep(token);
        const SignInPoller::Now now = m_now;
        const SignInOutcome outcome = co_await SignInPoller::wait(start, poll, sleep, now, token);
        if (!current())
            throw CancelledError();

        if (outcome.kind() == SignInOutcome::Kind::denied) {
            setSignIn(SignIn::failed(deniedText, client));
            showWindow(true);
        } else if (outcome.kind() == SignInOutcome::Kind::expired) {
            setSignIn(SignIn::failed(expiredText, client));
            showWindow(true);
        } else {
            const DeviceCredentials credentials = *outcome.credentials();
            setSignIn(SignIn::connecting(client));

            QString panelURL = credentials.panelURL.value_or(panel.toString());
            while (panelURL.startsWith(QLatin1Char('/')))
                panelURL.remove(0, 1);
            while (panelURL.endsWith(QLatin1Char('/')))
                panelURL.chop(1);
            if (!PanelDefaults::allows(panelURL, PanelDefaults::extraPanels()))
                throw AccountError::panelNotAllowed(panelURL);

            // Listed again right here: which engine state the new Account gets depends on
            // every Account stored.
            adoptListing(listStore());
            Account account;
            account.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            account.panelURL = panelURL;
            account.deviceID = credentials.deviceID;
            account.deviceToken = credentials.deviceToken;
            account.managedBy = client;
            account.deviceName = hostName;
            account.created = m_now();
            account.ownState = std::any_of(m_accounts.begin(), m_accounts.end(), [](const Account &a) { return !a.ownState; });
            m_store.save(account);
            setAccounts(m_accounts + QList<Account>{account});

            co_await sendUsage(int(UsageEvent::signedIn));
            if (!self)
                co_return;
            // Cancelled, or signed out again meanwhile: its credentials must not reach the
            // engine. The Account stays stored, as after any later failure.
            if (!current() || !isListed(account.id))
                throw CancelledError();
            if (!m_tunnel->isStopped()) {
                m_tunnel->stopConnection();
                co_await m_tunnel->waitUntilStopped(m_stopTimeout);
                if (!self)
                    co_return;
                if (!current() || !isListed(account.id))
                    throw CancelledError();
            }
            if (!m_tunnel->isStopped())
                throw AccountError::stillRunning();
            co_await m_tunnel->start(TunnelOptions::firstStart(account, m_accounts, credentials.coordinatorURL, credentials.authKey, hostName),
                                     approvalBound());
            if (!self)
                co_return;
            if (isListed(account.id))
                setActiveID(account.id, true);
            if (current()) {
                setSignIn(SignIn::idle());
                hideWindow();
            }
        }
    } catch (const CancelledError &) {
        if (current() && !m_signIn.is(SignIn::Case::idle))
            setSignIn(SignIn::idle());
    } catch (const std::exception &error) {
        if (current()) {
            setSignIn(SignIn::failed(userMessage(error), client));
            showWindow(true);
        }
    }
    if (proof)
        proof->close();
}

// ---- switching and sign-out ---------------------------------------------------------------

void AppModel::switchTo(const QString &id)
{
    if (m_activeID == id && isConnected())
        return;
    if (m_switching)
        return;
    const auto found = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; });
    if (found == m_accounts.end())
        return;
    const Account account = *found;
    setError(std::nullopt);
    setSwitching(account.title());
    setEngine(std::nullopt);
    TaskHandle::start([this, account](CancelToken) { return runSwitch(account); });
}

QCoro::Task<void> AppModel::runSwitch(Account account)
{
    QPointer<AppModel> self(this);
    const QList<Account> all = m_accounts;
    BoundedTunnel tunnel(*m_tunnel, approvalBound());
    try {
        co_await AccountSwitch::perform(account, all, &tunnel, std::nullopt, PanelDefaults::extraPanels());
        if (!self)
            co_return;
        if (isListed(account.id))
            setActiveID(account.id, true);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setError(couldNotSwitchText + account.title() + QLatin1String(": ") + userMessage(error));
    }
    setSwitching(std::nullopt);
    emit operationFinished();
}

void AppModel::signOut(std::optional<QString> id)
{
    std::optional<Account> account;
    if (id) {
        for (const Account &candidate : m_accounts) {
            if (candidate.id == *id)
                account = candidate;
        }
    } else {
        account = activeAccount();
    }
    if (!account)
        return;
    setBusy(true);
    TaskHandle::start([this, account = *account](CancelToken) { return runSignOut(account); });
}

QString AppModel::notConfirmedSentence(const Account &account) const
{
    const QString place = account.managedBy ? QStringLiteral("in ") + account.partner().value_or(QString()) : QStringLiteral("in the console");
    return QStringLiteral("Signed out of ") + account.title() + QStringLiteral(" here, but its Panel did not confirm it removed ")
        + QString::fromUtf8(PlatformTexts::thisComputer) + QStringLiteral(". Remove it ") + place + QLatin1Char('.');
}

QString AppModel::notRemovedSentence(const Account &account, const QString &reason) const
{
    return QStringLiteral("Signed out of ") + account.title()
        + QStringLiteral(" here, but it could not be removed from the keyring and will come back at the next start: ") + reason;
}

QCoro::Task<void> AppModel::runSignOut(Account account)
{
    QPointer<AppModel> self(this);
    const std::optional<Account> active = activeAccount();
    const bool wasActive = active && active->id == account.id;
    bool panelConfirmed = false;

    // While a switch runs the tunnel is the switch's: the sign-out then leaves the engine alone
    // and asks the Panel, as it does when the tunnel runs for another Account.
    if (wasActive && isConnected() && !m_switching) {
        const std::optional<QByteArray> reply = co_await m_tunnel->send(EngineMessage::signOut());
        if (!self)
            co_return;
        const bool engineConfirmed = EngineMessage::signOutConfirmed(reply);
        if (!m_tunnel->isStopped() && !m_switching) {
            m_tunnel->stopConnection();
            co_await m_tunnel->waitUntilStopped(m_stopTimeout);
            if (!self)
                co_return;
        }
        panelConfirmed = engineConfirmed;
    } else {
        const bool trusted = PanelDefaults::allows(account.panelURL, PanelDefaults::extraPanels());
        const QUrl panel(account.panelURL, QUrl::StrictMode);
        if (trusted && panel.isValid()) {
            try {
                PanelClient client(panel, m_transport);
                co_await client.removeDevice(account.deviceToken, CancelToken());
                panelConfirmed = true;
            } catch (const std::exception &) {
                panelConfirmed = false;
            }
            if (!self)
                co_return;
        }
        if (m_tunnel->isStopped() && trusted && !m_switching) {
            // Bounded like the stop after it: an engine that waits for its privilege must not
            // hold the sign-out, nor sign out later when the privilege comes.
            try {
                co_await m_tunnel->start(TunnelOptions::signOut(account, m_accounts), signOutStartBound());
            } catch (const std::exception &) {
            }
            if (!self)
                co_return;
            co_await m_tunnel->waitUntilStopped(m_stopTimeout);
            if (!self)
                co_return;
        }
    }

    std::optional<QString> notRemoved;
    try {
        m_store.remove(account.id);
    } catch (const std::exception &error) {
        notRemoved = userMessage(error);
    }
    // Read now, not when the task began: a switch that ended meanwhile made another Account active.
    const bool isActive = activeAccountID() == account.id;
    QList<Account> remaining = m_accounts;
    remaining.removeIf([&](const Account &a) { return a.id == account.id; });
    setAccounts(remaining);
    if (isActive) {
        setEngine(std::nullopt);
        setActiveID(remaining.isEmpty() ? std::nullopt : std::optional<QString>(remaining.first().id), true);
    }
    if (remaining.isEmpty()) {
        co_await m_tunnel->removeConfiguration();
        if (!self)
            co_return;
    }
    // The keyring still holding the Account outweighs an unconfirmed removal at the Panel.
    if (notRemoved)
        setError(notRemovedSentence(account, *notRemoved));
    else if (!panelConfirmed)
        setError(notConfirmedSentence(account));
    setBusy(false);
    emit operationFinished();
}
