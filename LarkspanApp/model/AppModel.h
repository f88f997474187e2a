#pragma once

#include "accounts/Account.h"
#include "accounts/AccountStore.h"
#include "analytics/UsageEvent.h"
#include "async/TaskHandle.h"
#include "engine/EngineStatus.h"
#include "engine/StatusEquality.h"
#include "engine/StatusUpdate.h"
#include "model/SignIn.h"
#include "model/TunnelOwner.h"
#include "model/TunnelQueue.h"
#include "tunnel/VPNStatus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Analytics;
class Defaults;
class PanelTransport;
class SecretItems;
class SignInWindowControl;
class TunnelController;
struct SignInStart;

// The one model behind every window: the Accounts and which one is active, whose tunnel runs,
// the sign-in state machine, the switch and sign-out flows, and the engine's last status.
// Everything runs on the main thread; work that waits runs in tasks that touch the model only
// between awaits, and everything that drives the tunnel runs through one queue, one operation
// at a time. Each flow lives in a file of its own (AppModel*.cpp).
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Account> accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(QString activeID READ activeIDText NOTIFY activeIDChanged)
    Q_PROPERTY(SignIn signIn READ signIn NOTIFY signInChanged)
    Q_PROPERTY(std::optional<EngineStatus> engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString switching READ switchingText NOTIFY switchingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY tunnelStateChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY tunnelStateChanged)
    Q_PROPERTY(QString strayTunnel READ strayTunnel NOTIFY tunnelStateChanged)
    Q_PROPERTY(IconState iconState READ iconState NOTIFY iconStateChanged)

public:
    enum class IconState { disconnected, connecting, connected, relayed };
    Q_ENUM(IconState)

    // What the model is built over. The application passes the real parts; tests pass the same
    // real parts pointed at throw-away places, and a clock where they need one.
    struct Environment
    {
        std::shared_ptr<SecretItems> items;
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<PanelTransport> transport;
        std::unique_ptr<TunnelController> tunnel;
        SignInWindowControl *signInWindow = nullptr; // none: nothing to show
        std::function<bool(const QUrl &)> openURL;   // the desktop's browser
        std::function<QDateTime()> now;              // the wall clock
        QString hostName;                            // this computer's name; empty: ask the system
        double stopTimeout = 15;                     // seconds to wait for the tunnel to stop
        // Seconds a connect, switch or sign-in waits for the engine to get its privilege before
        // it gives up with the sentence that says how to grant it. Long enough to read the
        // notice and run one command; short enough that the panel is not held up for minutes.
        double approvalTimeout = 60;
        double loopbackLifetime = 600;               // seconds
        std::chrono::milliseconds pollInterval{2000};
    };

    explicit AppModel(Environment environment, QObject *parent = nullptr);
    ~AppModel() override;

    // The process's model, created on first use over the user's keyring, settings and engine.
    static AppModel &shared();

    // Published state.
    const QList<Account> &accounts() const { return m_accounts; }
    const std::optional<QString> &activeID() const { return m_activeID; }
    const SignIn &signIn() const { return m_signIn; }
    const std::optional<EngineStatus> &engine() const { return m_engine; }
    // The engine's status counts its changes: `engineVersion` goes up by one on each (each
    // `engineChanged`), and `lastEngineChange` tells where the document of that version differs
    // from the one of version `from`, so that a view of the lists need not compare them again.
    struct EngineChange
    {
        quint64 from = 0;
        StatusEquality::Differences differences;
    };
    quint64 engineVersion() const { return m_engineVersion; }
    const EngineChange &lastEngineChange() const { return m_lastEngineChange; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &switching() const { return m_switching; }
    // An operation on the tunnel is queued or running.
    bool busy() const { return m_busy; }
    const TunnelQueue &queue() const { return m_queue; }
    // Stored Accounts that could not be read: they count as taken places of the engine's states.
    int unreadableAccounts() const { return m_unreadableAccounts; }
    // False while the store could not be listed: `accounts` is then unknown rather than empty,
    // and no Account is added until a listing succeeds.
    bool accountsListed() const { return m_accountsListed; }

    // Derived.
    std::optional<Account> activeAccount() const;
    // Whose tunnel runs; nothing while it is stopped.
    std::optional<TunnelOwner> tunnelOwner() const;
    // The tunnel is connected and belongs to the active Account.
    bool isConnected() const;
    bool isConnecting() const;
    // While no operation runs and the tunnel runs for an Account other than the active one (or
    // for none listed): the sentence that says so and what to do; else empty.
    QString strayTunnel() const;
    // The sentence for stored Networks that could not be read; empty when all could.
    QString unreadableAccountsText() const;
    // The one error line the panel and the bus show: the last error, else a tunnel left running,
    // else the stored Networks that could not be read.
    QString errorLine() const;
    IconState iconState() const;
    std::optional<QUrl> consoleURL() const;

    TunnelController &tunnel() const { return *m_tunnel; }
    Defaults &defaults() const { return *m_defaults; }
    Analytics &analytics();

    // The usage event a change of the tunnel's status sends, if any.
    static std::optional<UsageEvent> usageEventForStatusChange(VPNStatus last, VPNStatus now);

    // Start-up and status.
    void start();
    void loadAccounts();
    // Lists the store again when the last listing failed (the panel calls it when it opens).
    void reloadAccounts();
    void setConnected(bool on);
    void setAllowIncoming(bool allow);
    QCoro::Task<void> refresh();
    // What a refresh does with a decoded status: publish it (observers hear only of a change)
    // and copy this computer's name, address, Member and Network into the active Account. An
    // update decoded against `engine()` is applied to the model's document in place.
    void publishStatus(StatusUpdate update);
    void publishStatus(EngineStatus status);
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_poller.isRunning(); }

    // Sign-in. The window is the user interface's; without one nothing is shown.
    void setSignInWindow(SignInWindowControl *window);
    void openLink(const QUrl &url);
    // Brings the sign-in window of the running sign-in forward ("Show the Window").
    void showSignInWindow(bool activate) { showWindow(activate); }
    void startSignIn(std::optional<QString> client);
    void cancelSignIn();
    void openSignInPage(const SignInStart &start);

    // Switching and sign-out.
    void switchTo(const QString &id);
    void signOut(std::optional<QString> id = std::nullopt);

    // Screenshot runs only: pretend the tunnel is (or is not) connected, or connecting.
    void setPreview(std::optional<bool> connected, bool connecting);
    // Screenshot runs only: publishes fixed values, in this order, without touching the store,
    // the defaults or the engine.
    struct Sample
    {
        QList<Account> accounts;
        std::optional<QString> activeID;
        std::optional<EngineStatus> engine;
        SignIn signIn;
        std::optional<QString> switching;
        bool previewConnected = false;
        bool previewConnecting = false;
        std::optional<QString> error;

        bool operator==(const Sample &) const = default;
    };
    void showSample(Sample sample);

    // The running start-up task, for callers that need to wait for it (tests, headless runs).
    const TaskHandle &startupTask() const { return m_startupTask; }
    const TaskHandle &signInTask() const { return m_signInTask; }

signals:
    void accountsChanged();
    void activeIDChanged();
    void signInChanged();
    void engineChanged();
    void errorChanged();
    void switchingChanged();
    void busyChanged();
    void tunnelStateChanged();
    void iconStateChanged();
    // A sign-out or switch task ended (tests and the desktop bus wait on it).
    void operationFinished();
    // Every operation on the tunnel has ended.
    void queueDrained();

private:
    QString activeIDText() const { return m_activeID.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    QString switchingText() const { return m_switching.value_or(QString()); }

    void setAccounts(QList<Account> accounts);
    void setActiveID(std::optional<QString> id, bool persist);
    void setSignIn(SignIn state);
    void setEngine(std::optional<EngineStatus> engine);
    void updateEngine(StatusUpdate update);
    void noteEngineChange(StatusEquality::Differences differences);
    void copyStatusInto(const QString &accountID);
    void setError(std::optional<QString> error);
    void setSwitching(std::optional<QString> title);
    void setBusy(bool busy);
    // Emits tunnelStateChanged and iconStateChanged for whatever they derive from that changed.
    void noteTunnelState();
    // Publishes a fresh listing of the store; the active Account stays when it is listed.
    void adoptListing(AccountStore::Listing listing);
    // The store's Accounts; fails with a sentence that says no Account can be added now.
    AccountStore::Listing listStore() const;
    bool isListed(const QString &id) const;
    std::optional<QString> activeAccountID() const;

    std::optional<Account> listedAccount(const QString &id) const;

    // The flows.
    QCoro::Task<void> runStartup(CancelToken token);
    void onStatusChanged();
    // Once per connection, whether a view shows the Network or not: its name, this computer's
    // address and the Devices are known from then on (the tooltip and the bus show them).
    void askStatusOnceConnected();
    QCoro::Task<void> sendUsage(int event);
    QCoro::Task<void> runSignIn(std::optional<QString> client, quint64 generation, CancelToken token);
    QCoro::Task<void> runPolling(CancelToken token);
    // The operations on the tunnel, run by the queue; each reads what it acts on when it starts.
    QCoro::Task<void> runConnect(QString accountID, CancelToken token);
    QCoro::Task<void> runDisconnect();
    QCoro::Task<void> runSwitch(Account asked);
    QCoro::Task<void> runSignInStart(Account account, QString coordinatorURL, QString authKey, QString hostName, CancelToken token);
    QCoro::Task<void> runSignOut(QString accountID);
    // Start-up's activation as an operation of the queue, then the reconnect of `reconnectID`
    // when the activation replaced its engine and nothing was asked since.
    QCoro::Task<void> runStartupActivation(QString reconnectID, quint64 askedWithIt, CancelToken token);
    QCoro::Task<void> runReconnect(QString accountID, CancelToken token);
    // Stops whatever runs, waiting at most the stop bound, then ends an engine that kept it up.
    // Asks the tunnel to stop and waits for it within the stop bound; it may still run after.
    QCoro::Task<void> askTunnelToStop();
    QCoro::Task<void> stopTunnel();
    void showWindow(bool activating);
    void hideWindow();
    QString notConfirmedSentence(const Account &account) const;
    QString notRemovedSentence(const Account &account, const QString &reason) const;
    std::chrono::milliseconds approvalBound() const;
    std::chrono::milliseconds signOutStartBound() const;

    std::shared_ptr<SecretItems> m_items;
    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<PanelTransport> m_transport;
    std::unique_ptr<TunnelController> m_tunnel;
    AccountStore m_store;
    std::unique_ptr<Analytics> m_analytics;
    SignInWindowControl *m_signInWindow;
    std::function<bool(const QUrl &)> m_openURL;
    std::function<QDateTime()> m_now;
    QString m_hostName;
    double m_stopTimeout;
    double m_approvalTimeout;
    double m_loopbackLifetime;
    std::chrono::milliseconds m_pollInterval;

    QList<Account> m_accounts;
    std::optional<QString> m_activeID;
    SignIn m_signIn;
    std::optional<EngineStatus> m_engine;
    quint64 m_engineVersion = 0;
    EngineChange m_lastEngineChange;
    std::optional<QString> m_error;
    std::optional<QString> m_switching;
    bool m_busy = false;
    bool m_accountsListed = false;
    int m_unreadableAccounts = 0;
    // Accounts signed out in this run: a tunnel that did not stop is still known by its title.
    QList<Account> m_signedOut;
    TunnelQueue m_queue;
    struct TunnelState
    {
        bool connected = false;
        bool connecting = false;
        QString stray;
        bool operator==(const TunnelState &) const = default;
    };
    TunnelState m_lastTunnelState;
    bool m_statusWanted = false;

    TaskHandle m_startupTask;
    TaskHandle m_signInTask;
    quint64 m_signInGeneration = 0;
    TaskHandle m_poller;
    VPNStatus m_lastStatus = VPNStatus::invalid;
    IconState m_lastIconState = IconState::disconnected;
    std::optional<bool> m_previewConnected;
    bool m_previewConnecting = false;
    bool m_started = false;
};
