// The sign-out: the engine signs the device out when the tunnel is this Account's (else the
// Panel is asked directly, and a sign-out start clears the engine's state), the tunnel stops,
// and the Account leaves the keyring and the list.

#include "model/AppModel.h"

#include "accounts/AccountStore.h"
#include "async/Errors.h"
#include "model/UserMessage.h"
#include "panel/PanelClient.h"
#include "panel/PanelDefaults.h"
#include "platform/PlatformTexts.h"
#include "tunnel/EngineMessage.h"
#include "tunnel/TunnelController.h"
#include "tunnel/TunnelOptions.h"

#include <QPointer>

void AppModel::signOut(std::optional<QString> id)
{
    const std::optional<Account> account = id ? listedAccount(*id) : activeAccount();
    if (!account)
        return;
    // What waits to start this Account's tunnel gives way first.
    m_queue.cancel(TunnelQueue::Kind::connect, account->id);
    m_queue.cancel(TunnelQueue::Kind::startup, account->id);
    m_queue.cancel(TunnelQueue::Kind::signInStart, account->id);
    const QString accountID = account->id;
    m_queue.post(TunnelQueue::Kind::signOut, accountID, [this, accountID](CancelToken) { return runSignOut(accountID); });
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

QCoro::Task<void> AppModel::runSignOut(QString accountID)
{
    QPointer<AppModel> self(this);
    const std::optional<Account> found = listedAccount(accountID);
    if (!found) {
        // Signed out already by a sign-out asked before this one.
        co_return;
    }
    const Account account = *found;
    bool panelConfirmed = false;

    const std::optional<TunnelOwner> owner = tunnelOwner();
    const bool ownsTunnel = owner && owner->accountID == account.id;
    if (ownsTunnel && m_tunnel->status() == VPNStatus::connected) {
        // Its own tunnel runs: the engine signs the device out with the Panel.
        const std::optional<QByteArray> reply = co_await m_tunnel->send(EngineMessage::signOut());
        if (!self)
            co_return;
        panelConfirmed = EngineMessage::signOutConfirmed(reply);
        co_await stopTunnel();
        if (!self)
            co_return;
    } else {
        if (ownsTunnel) {
            // Coming up or going down for it: stopped before anything else.
            co_await stopTunnel();
            if (!self)
                co_return;
        }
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
        // The engine drops the credentials and state it keeps for the Account; only when no
        // tunnel of another Account runs, which the start would refuse.
        if (m_tunnel->isStopped() && trusted) {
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
            if (const std::optional<TunnelOwner> now = tunnelOwner(); now && now->accountID == account.id)
                co_await stopTunnel();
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
    // Kept for the title of a tunnel of it that did not stop after all.
    m_signedOut.append(account);
    const bool wasActive = activeAccountID() == account.id;
    QList<Account> remaining = m_accounts;
    remaining.removeIf([&](const Account &a) { return a.id == account.id; });
    setAccounts(remaining);
    if (wasActive) {
        setEngine(std::nullopt);
        setActiveID(remaining.isEmpty() ? std::nullopt : std::optional<QString>(remaining.first().id), true);
    }
    if (remaining.isEmpty() && m_tunnel->isStopped()) {
        co_await m_tunnel->removeConfiguration();
        if (!self)
            co_return;
    }
    // The keyring still holding the Account outweighs an unconfirmed removal at the Panel.
    if (notRemoved)
        setError(notRemovedSentence(account, *notRemoved));
    else if (!panelConfirmed)
        setError(notConfirmedSentence(account));
}
