// The sign-in: a device code from the Panel, approved in the browser, turned into a new
// Account whose first start waits its turn in the tunnel queue.

#include "model/AppModel.h"

#include "accounts/AccountError.h"
#include "analytics/UsageEvent.h"
#include "async/Errors.h"
#include "model/SignInWindowControl.h"
#include "model/SystemInfo.h"
#include "model/UserMessage.h"
#include "panel/PanelClient.h"
#include "panel/PanelDefaults.h"
#include "panel/SignInPoller.h"
#include "proof/LoopbackProof.h"
#include "tunnel/TunnelController.h"
#include "tunnel/TunnelOptions.h"

#include <QPointer>
#include <QUuid>

namespace {

// Texts used inside coroutines live out here: GCC 12 cannot compile QStringLiteral in a
// coroutine body.
const QString deniedText = QStringLiteral("The sign-in was denied in the browser.");
const QString expiredText = QStringLiteral("The code expired before it was approved. Get a new code and try again.");

} // namespace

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
    m_queue.cancel(TunnelQueue::Kind::signInStart);
    setError(std::nullopt);
    setSignIn(SignIn::starting(client));
    showWindow(false);
    const quint64 generation = ++m_signInGeneration;
    m_signInTask = TaskHandle::start([this, client, generation](CancelToken token) { return runSignIn(client, generation, token); });
}

void AppModel::cancelSignIn()
{
    m_signInTask.cancel();
    m_queue.cancel(TunnelQueue::Kind::signInStart);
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
            // The engine's default state is taken by an Account that uses it, and may be by a
            // stored one that could not be read: the new one then gets a state of its own.
            account.ownState = m_unreadableAccounts > 0
                || std::any_of(m_accounts.begin(), m_accounts.end(), [](const Account &a) { return !a.ownState; });
            m_store.save(account);
            setAccounts(m_accounts + QList<Account>{account});

            co_await sendUsage(int(UsageEvent::signedIn));
            if (!self)
                co_return;
            // Cancelled meanwhile: its credentials must not reach the engine. The Account stays
            // stored, as after any later failure.
            if (!current())
                throw CancelledError();
            // The tunnel steps wait their turn with every other operation on the tunnel.
            const QString coordinatorURL = credentials.coordinatorURL;
            const QString authKey = credentials.authKey;
            const TunnelQueue::Body firstStart = [this, account, coordinatorURL, authKey, hostName](CancelToken operation) {
                return runSignInStart(account, coordinatorURL, authKey, hostName, operation);
            };
            co_await m_queue.run(TunnelQueue::Kind::signInStart, account.id, firstStart);
            if (!self)
                co_return;
            if (current()) {
                setSignIn(SignIn::idle());
                hideWindow();
            }
        }
    } catch (const CancelledError &) {
        // Cancelled, or its Account signed out before its tunnel started: no sign-in runs, so
        // no window stays up for one.
        if (current() && !m_signIn.is(SignIn::Case::idle)) {
            setSignIn(SignIn::idle());
            hideWindow();
        }
    } catch (const std::exception &error) {
        if (current()) {
            setSignIn(SignIn::failed(userMessage(error), client));
            showWindow(true);
        }
    }
    if (proof)
        proof->close();
}

QCoro::Task<void> AppModel::runSignInStart(Account account, QString coordinatorURL, QString authKey, QString hostName, CancelToken token)
{
    QPointer<AppModel> self(this);
    // Signed out (or the sign-in cancelled) while it waited: its credentials stay away from the
    // engine.
    if (!isListed(account.id) || token.isCancelled())
        throw CancelledError();
    if (!m_tunnel->isStopped()) {
        co_await askTunnelToStop();
        if (!self)
            throw CancelledError();
        if (!isListed(account.id) || token.isCancelled())
            throw CancelledError();
    }
    if (!m_tunnel->isStopped())
        throw AccountError::stillRunning();
    co_await m_tunnel->start(TunnelOptions::firstStart(account, m_accounts, coordinatorURL, authKey, hostName), approvalBound(), token);
    if (!self)
        throw CancelledError();
    if (isListed(account.id))
        setActiveID(account.id, true);
}
