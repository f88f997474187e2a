// Connect, disconnect and switch: what the user asks of the tunnel, queued as operations that
// read the Account they act on when they start.

#include "model/AppModel.h"

#include "accounts/AccountError.h"
#include "async/Errors.h"
#include "model/BoundedTunnel.h"
#include "model/UserMessage.h"
#include "panel/PanelDefaults.h"
#include "tunnel/AccountSwitch.h"
#include "tunnel/TunnelController.h"
#include "tunnel/TunnelOptions.h"

#include <QPointer>

namespace {

// Texts used inside coroutines live out here: GCC 12 cannot compile QStringLiteral in a
// coroutine body.
const QString couldNotSwitchText = QStringLiteral("Could not switch to ");
const QString signedOutMeanwhileText = QStringLiteral("it was signed out in the meantime.");

} // namespace

void AppModel::setConnected(bool on)
{
    setError(std::nullopt);
    if (!on) {
        // A connect still waiting (for the engine's privilege, say) gives way at once.
        m_queue.cancel(TunnelQueue::Kind::connect);
        m_queue.cancel(TunnelQueue::Kind::startup);
        m_queue.post(TunnelQueue::Kind::disconnect, QString(), [this](CancelToken) { return runDisconnect(); });
        return;
    }
    const std::optional<Account> account = activeAccount();
    if (!account)
        return;
    if (!PanelDefaults::allows(account->panelURL, PanelDefaults::extraPanels())) {
        setError(AccountError::panelNotAllowed(account->panelURL).description());
        return;
    }
    // The switch cannot be turned on twice.
    if (m_queue.holds(TunnelQueue::Kind::connect))
        return;
    const QString id = account->id;
    m_queue.post(TunnelQueue::Kind::connect, id, [this, id](CancelToken token) { return runConnect(id, token); });
}

QCoro::Task<void> AppModel::runConnect(QString accountID, CancelToken token)
{
    QPointer<AppModel> self(this);
    // The Account shown when the switch was turned on, if it still is: a switch or a sign-out
    // since has decided otherwise.
    const std::optional<Account> account = listedAccount(accountID);
    if (!account || activeAccountID() != accountID)
        co_return;
    // A tunnel that runs or is coming up for it stays as it is.
    if (const std::optional<TunnelOwner> owner = tunnelOwner(); owner && owner->accountID == accountID && isRunningStatus(m_tunnel->status()))
        co_return;
    try {
        // Whatever else runs (or is still going down) stops first.
        co_await askTunnelToStop();
        if (!self)
            co_return;
        if (!m_tunnel->isStopped())
            throw AccountError::stillRunning();
        token.throwIfCancelled();
        co_await m_tunnel->start(TunnelOptions::connect(*account, m_accounts, std::nullopt), approvalBound(), token);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (self)
            setError(userMessage(error));
    }
}

QCoro::Task<void> AppModel::runDisconnect()
{
    QPointer<AppModel> self(this);
    co_await stopTunnel();
    if (!self)
        co_return;
    // After the last sign-out a tunnel may have outlived its configuration's removal.
    if (m_accounts.isEmpty() && m_tunnel->isStopped() && m_tunnel->hasConfiguration())
        co_await m_tunnel->removeConfiguration();
}

QCoro::Task<void> AppModel::askTunnelToStop()
{
    if (m_tunnel->isStopped())
        co_return;
    if (m_tunnel->status() != VPNStatus::disconnecting)
        m_tunnel->stopConnection();
    co_await m_tunnel->waitUntilStopped(m_stopTimeout);
}

QCoro::Task<void> AppModel::stopTunnel()
{
    QPointer<AppModel> self(this);
    co_await askTunnelToStop();
    if (!self || m_tunnel->isStopped())
        co_return;
    // An engine that keeps the tunnel up when asked to stop it is asked to go away: the tunnel
    // must not run on for a Network the user left.
    co_await m_tunnel->endEngine();
}

void AppModel::switchTo(const QString &id)
{
    const std::optional<Account> account = listedAccount(id);
    if (!account)
        return;
    // Only a switch to the Account whose tunnel already runs, and is shown, changes nothing.
    if (m_activeID == id && isConnected())
        return;
    if (m_queue.holds(TunnelQueue::Kind::switchAccount))
        return;
    setError(std::nullopt);
    const Account asked = *account;
    m_queue.post(TunnelQueue::Kind::switchAccount, id, [this, asked](CancelToken) { return runSwitch(asked); });
}

QCoro::Task<void> AppModel::runSwitch(Account asked)
{
    QPointer<AppModel> self(this);
    const std::optional<Account> account = listedAccount(asked.id);
    if (!account) {
        setError(couldNotSwitchText + asked.title() + QLatin1String(": ") + signedOutMeanwhileText);
        co_return;
    }
    setSwitching(account->title());
    setEngine(std::nullopt);
    BoundedTunnel tunnel(*m_tunnel, approvalBound());
    try {
        co_await AccountSwitch::perform(*account, m_accounts, &tunnel, std::nullopt, PanelDefaults::extraPanels());
        if (!self)
            co_return;
        if (isListed(account->id))
            setActiveID(account->id, true);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setError(couldNotSwitchText + account->title() + QLatin1String(": ") + userMessage(error));
    }
    setSwitching(std::nullopt);
}
