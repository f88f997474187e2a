// The status loop: while a view shows the Network, the engine's status document is asked for
// every poll interval, decoded off the interface's thread, published, and copied into the record
// of the Account that owns the tunnel.

#include "model/AppModel.h"

#include "accounts/AccountStore.h"
#include "async/Errors.h"
#include "async/Sleep.h"
#include "engine/StatusDecoder.h"
#include "engine/StatusRelease.h"
#include "tunnel/EngineMessage.h"
#include "tunnel/TunnelController.h"

#include <QPointer>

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
    // Only the tunnel of the active Account is shown, and none while an operation changes it.
    const std::optional<TunnelOwner> asked = tunnelOwner();
    if (!isConnected() || !m_queue.isIdle() || !asked)
        co_return;
    QPointer<AppModel> self(this);
    const QString owner = asked->accountID;
    // The reply tells how the tunnel stood when it was asked: it belongs to nobody once the
    // tunnel has another owner (or none), another Account is shown, or an operation has begun.
    const auto stillAsked = [&] {
        const std::optional<TunnelOwner> now = tunnelOwner();
        return isConnected() && m_queue.isIdle() && now && now->accountID == owner;
    };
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

void AppModel::askStatusOnceConnected()
{
    // Asked when nothing changes the tunnel any more: a refresh does nothing while it does.
    if (!m_statusWanted || !isConnected() || !m_queue.isIdle())
        return;
    m_statusWanted = false;
    TaskHandle::start([this](CancelToken) { return refresh(); });
}

void AppModel::publishStatus(StatusUpdate update)
{
    updateEngine(std::move(update));
    if (const std::optional<TunnelOwner> owner = tunnelOwner(); owner && isConnected())
        copyStatusInto(owner->accountID);
}

void AppModel::publishStatus(EngineStatus status)
{
    setEngine(std::move(status));
    if (const std::optional<TunnelOwner> owner = tunnelOwner(); owner && isConnected())
        copyStatusInto(owner->accountID);
}

void AppModel::copyStatusInto(const QString &accountID)
{
    // Only into a listed Account, and only the one whose tunnel reported it.
    const std::optional<Account> owner = listedAccount(accountID);
    if (!owner || !m_engine)
        return;
    const EngineStatus &status = *m_engine;
    Account updated = *owner;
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
    if (updated == *owner)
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
