#pragma once

#include "platform/ExtensionActivation.h"
#include "platform/PendingValue.h"
#include "platform/TunnelConfiguration.h"
#include "tunnel/ExtensionState.h"
#include "tunnel/TunnelDriving.h"
#include "tunnel/TunnelRunner.h"
#include "async/CancelToken.h"
#include "tunnel/VPNStatus.h"

#include "async/Errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class TunnelPlatform;
class TunnelSession;
class QLoggingCategory;

// A start that stopped waiting for the engine's activation. While the engine lacks its
// privilege the sentence tells the user how to grant it; the activation itself goes on.
class ActivationTimedOut : public AppError
{
public:
    explicit ActivationTimedOut(bool needsApproval)
        : m_needsApproval(needsApproval)
    {
    }
    bool needsApproval() const { return m_needsApproval; }
    QString description() const override;

private:
    bool m_needsApproval;
};

// The application's only contact with the tunnel machinery: it saves the tunnel configuration,
// activates the bundled engine, starts and stops the tunnel, sends provider messages, and
// publishes the tunnel's status and the engine's activation state. Everything runs on the main
// thread; operations that wait are coroutines.
class TunnelController : public QObject, public TunnelDriving, private ActivationDelegate
{
    Q_OBJECT
    Q_PROPERTY(VPNStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(ExtensionState extensionState READ extensionState NOTIFY extensionStateChanged)

public:
    // Over the Linux platform, configured from the build settings and the environment.
    explicit TunnelController(QObject *parent = nullptr);
    explicit TunnelController(std::unique_ptr<TunnelPlatform> platform, QObject *parent = nullptr);
    ~TunnelController() override;

    // The category both log lines of the controller use: "<bundle identifier>.extension".
    static const QLoggingCategory &extensionLog();
    // The configuration's server address for these options: the host of "panel_url", else "brellow".
    static QString serverAddress(const StartOptions &options);

    VPNStatus status() const { return m_status; }
    // Whose tunnel runs, while one does and the engine (or the start it accepted) tells.
    // runnerChanged tells of a change that came without a change of status.
    const std::optional<TunnelRunner> &runner() const { return m_runner; }
    ExtensionState extensionState() const { return m_extensionState; }
    // The saved configuration the controller runs the tunnel with (the platform's manager).
    const std::optional<TunnelConfiguration> &manager() const { return m_manager; }
    bool hasConfiguration() const { return m_manager.has_value(); }
    // The engine of another version was replaced during the current activation.
    bool replaced() const { return m_replaced; }
    // Screenshot runs only: shows an activation state without asking the engine.
    void previewExtensionState(const ExtensionState &state) { setExtensionState(state); }

    // Loads the saved configuration that names the engine (none on any error) and follows its
    // status.
    QCoro::Task<void> loadConfiguration();
    // Start-up activation: true when an installed engine was replaced; failures are logged and
    // give false.
    QCoro::Task<bool> activateBundledExtension();
    // Activates the engine once per run; concurrent callers share one request and its outcome.
    // Fails with a TunnelError of the system-extension domain.
    QCoro::Task<void> activateExtension();
    // Submits one activation request and waits for its end.
    QCoro::Task<void> submitActivation();
    QCoro::Task<TunnelConfiguration> saveConfiguration(QString serverAddress);

    QCoro::Task<void> start(StartOptions options) override;
    // The same start, but it waits for the engine's activation (the user granting its privilege)
    // at most `activationTimeout`, then fails with ActivationTimedOut; a start given up on never
    // starts the tunnel later, when the activation ends after all.
    QCoro::Task<void> start(StartOptions options, std::chrono::milliseconds activationTimeout);
    // The same, and cancelling `token` ends the wait for the activation at once (CancelledError);
    // a start cancelled before the engine was asked never reaches it.
    QCoro::Task<void> start(StartOptions options, std::chrono::milliseconds activationTimeout, CancelToken token);
    // Start-up activation that waits at most `bound` for the bundled engine to answer, ready or
    // waiting for its privilege (an engine of another version has made way by then); the wait
    // for the privilege is the activation's own and goes on. True when an installed engine was
    // replaced.
    QCoro::Task<bool> activateBundledExtension(std::chrono::milliseconds bound);
    QCoro::Task<void> stop(double timeout) override;
    bool isStopped() const override { return isStoppedStatus(m_status); }
    // Polls the status every 0.25 s until the tunnel is stopped or `timeout` seconds passed.
    QCoro::Task<void> waitUntilStopped(double timeout);
    // Stops the tunnel and deletes the saved configuration (status becomes invalid).
    QCoro::Task<void> removeConfiguration();
    // Sends a provider message: the reply bytes, or nothing when the tunnel does not run, the
    // message cannot be delivered, or the engine gives no reply.
    QCoro::Task<std::optional<QByteArray>> send(QJsonObject message);
    // Asks the configuration's connection to stop and returns at once.
    void stopConnection();
    // Ends the engine that runs the tunnel, for a tunnel that did not stop when asked (bounded).
    QCoro::Task<void> endEngine();
    // Follows the status of the current configuration's connection.
    void observeStatus();

signals:
    void statusChanged(VPNStatus status);
    void runnerChanged();
    void extensionStateChanged(const ExtensionState &state);

private:
    using Outcome = std::exception_ptr; // null: success

    ReplacementAction actionForReplacingExtension(const ExtensionVersion &existing, const ExtensionVersion &offered) override;
    void activationNeedsUserApproval() override;
    void activationDidFinish() override;
    void activationDidFail(const QString &text) override;

    QCoro::Task<void> startWithin(StartOptions options, std::optional<std::chrono::milliseconds> activationTimeout,
                                  CancelToken token = CancelToken());
    QCoro::Task<void> activationWithin(std::chrono::milliseconds timeout, CancelToken token);
    TunnelSession *session() const;
    void setStatus(VPNStatus status, std::optional<TunnelRunner> runner);
    void setExtensionState(const ExtensionState &state);

    std::unique_ptr<TunnelPlatform> m_platform;
    VPNStatus m_status = VPNStatus::invalid;
    std::optional<TunnelRunner> m_runner;
    ExtensionState m_extensionState;
    std::optional<TunnelConfiguration> m_manager;
    QMetaObject::Connection m_observer;
    std::shared_ptr<PendingValue<Outcome>> m_activation;
    std::shared_ptr<PendingValue<Outcome>> m_activating;
    bool m_replaced = false;
};
