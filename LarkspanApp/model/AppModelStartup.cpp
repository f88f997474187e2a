// Start-up: the legacy settings migrated, the Accounts listed, the saved tunnel configuration
// loaded and the running engine's tunnel (and whose it is) known, the bundled engine activated,
// and the tunnel that a replaced engine took down brought back up for its owner.

#include "model/AppModel.h"

#include "accounts/AccountStore.h"
#include "analytics/Analytics.h"
#include "analytics/UsageEvent.h"
#include "async/Errors.h"
#include "defaults/Defaults.h"
#include "model/UserMessage.h"
#include "panel/PanelDefaults.h"
#include "tunnel/EngineMessage.h"
#include "tunnel/TunnelController.h"
#include "tunnel/TunnelOptions.h"

#include <QPointer>

namespace {

// Ending an engine of another version (its own goodbye, then a signal: 7 s) and launching and
// greeting the bundled one (10 s).
constexpr std::chrono::milliseconds replacementBound{20000};

// Earlier versions kept these in the settings.
const QString legacyMemberKey = QStringLiteral("member");
const QString legacyAddressKey = QStringLiteral("address");

} // namespace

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
    // A tunnel that outlived the last run belongs to the Account the engine names: that one is
    // the active one again, whatever was saved (a run that ended in the middle of a switch).
    if (const std::optional<TunnelOwner> owner = tunnelOwner(); owner && owner->listed && owner->accountID != activeAccountID())
        setActiveID(owner->accountID, true);
    onStatusChanged();
    co_await sendUsage(int(UsageEvent::appOpened));
    if (!self || token.isCancelled())
        co_return;

    // Read before the activation, which may replace the engine and take its tunnel down.
    const std::optional<TunnelOwner> ownerBefore = tunnelOwner();
    const bool wasConnected = ownerBefore && ownerBefore->listed && m_tunnel->status() == VPNStatus::connected;
    const QString reconnectID = wasConnected ? ownerBefore->accountID : QString();
    // Replacing an engine of another version ends it and launches the bundled one: an operation
    // on the tunnel like any other, so that no stop, sign-out or ending of an engine overlaps it.
    // Anything asked after it was queued decides what runs next, not start-up.
    const quint64 askedWithIt = m_queue.asked() + 1;
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    const TunnelQueue::Body activation = [this, reconnectID, askedWithIt](CancelToken operation) {
        return runStartupActivation(reconnectID, askedWithIt, operation);
    };
    try {
        co_await m_queue.run(TunnelQueue::Kind::startup, reconnectID, activation);
    } catch (const CancelledError &) {
    }
}

QCoro::Task<void> AppModel::runStartupActivation(QString reconnectID, quint64 askedWithIt, CancelToken token)
{
    QPointer<AppModel> self(this);
    if (m_tunnel->hasConfiguration()) {
        // Bounded, and not cut short by a cancel: the engine is only ever replaced whole.
        const bool replaced = co_await m_tunnel->activateBundledExtension(replacementBound);
        if (!self)
            co_return;
        if (replaced && !reconnectID.isEmpty()) {
            if (m_queue.asked() == askedWithIt && !token.isCancelled())
                co_await runReconnect(reconnectID, token);
            co_return;
        }
    }
    const std::optional<Account> account = activeAccount();
    if (account && isConnected() && PanelDefaults::allows(account->panelURL, PanelDefaults::extraPanels())) {
        co_await m_tunnel->send(EngineMessage::token(account->panelURL, account->deviceID, account->deviceToken));
    }
}

QCoro::Task<void> AppModel::runReconnect(QString accountID, CancelToken token)
{
    QPointer<AppModel> self(this);
    // The replaced engine's tunnel goes down first.
    co_await m_tunnel->waitUntilStopped(m_stopTimeout);
    if (!self)
        co_return;
    const std::optional<Account> account = listedAccount(accountID);
    // Only the Account whose tunnel it was, and only while it is still the one shown.
    if (!account || activeAccountID() != accountID || !m_tunnel->isStopped() || token.isCancelled())
        co_return;
    try {
        co_await m_tunnel->start(TunnelOptions::connect(*account, m_accounts, std::nullopt), approvalBound(), token);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (self)
            setError(userMessage(error));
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
    m_statusWanted = status == VPNStatus::connected && (m_lastStatus != VPNStatus::connected || m_statusWanted);
    m_lastStatus = status;
    // Every move of the status is told (the words of "Disconnecting…" too), once.
    m_lastTunnelState = TunnelState{isConnected(), isConnecting(), strayTunnel()};
    emit tunnelStateChanged();
    noteTunnelState();
    askStatusOnceConnected();
}
