#pragma once

#include "platform/EngineChannel.h"
#include "platform/EngineHello.h"
#include "platform/EngineSettings.h"
#include "platform/PendingValue.h"
#include "platform/TunnelSession.h"

#include <chrono>
#include <variant>

class QTimer;

// The tunnel session over the engine's control socket. It attaches to an engine that already
// runs (the tunnel outlives the application), starts the bundled engine detached when none
// does, and follows the status the engine pushes. Once asked to reach the engine, it keeps
// trying to reach and greet it for as long as it exists; while no engine answers, the tunnel
// counts as disconnected.
class EngineLink : public TunnelSession
{
    Q_OBJECT

public:
    // What greeting the engine on the current connection gave: its hello, or nothing with a
    // sentence saying why (no sentence: no engine runs).
    struct Greeting
    {
        std::optional<EngineHello> hello;
        QString problem;
        // The engine answered in another protocol (`problem` says so): it can only be replaced.
        std::optional<EngineHello::OtherProtocol> otherProtocol;
    };

    explicit EngineLink(EngineSettings settings, QObject *parent = nullptr);
    ~EngineLink() override;

    const EngineSettings &settings() const { return m_settings; }
    EngineChannel *channel() const { return m_channel; }
    // The current connection's greeting, kept up to date by the engine's events.
    std::optional<EngineHello> hello() const { return m_hello; }

    VPNStatus status() const override { return m_status; }
    std::optional<TunnelRunner> runner() const override { return m_runner; }
    QCoro::Task<void> attach() override;
    QCoro::Task<void> startTunnel(StartOptions options) override;
    void stopTunnel() override;
    QCoro::Task<void> endEngine() override;
    QCoro::Task<std::optional<QByteArray>> sendProviderMessage(QByteArray message) override;

    // Connects (never launches) and greets the engine once per connection. A greeting that
    // fails, times out or is refused closes the connection; the link then tries again later.
    QCoro::Task<Greeting> greet();
    // An engine that answers: the running one, else the bundled one started now (waiting at
    // most 10 s for it). Fails with a TunnelError of the vpn domain saying why.
    QCoro::Task<EngineHello> ensureRunning();
    // Asks the running engine to quit and waits (5 s, then SIGTERM and 2 s more) until its
    // connection is gone; true when no engine is connected any more. It reaches an engine whose
    // greeting was refused (another protocol) on a connection of its own.
    QCoro::Task<bool> retire();

signals:
    // The engine gained or lost the privilege it needs (hello().ready changed).
    void readinessChanged();

private:
    using LaunchOutcome = std::variant<EngineHello, QString>;

    void onClosed();
    void onEvent(const QJsonObject &event);
    void setStatus(VPNStatus status);
    void setRunner(std::optional<TunnelRunner> runner);
    void tryAgainLater();
    void onStartAnsweredLate(const QJsonObject &answer);
    QCoro::Task<LaunchOutcome> launchAndGreet();
    QCoro::Task<bool> endRunningEngine();

    EngineSettings m_settings;
    EngineChannel *m_channel;
    std::optional<EngineHello> m_hello;
    std::shared_ptr<PendingValue<Greeting>> m_greeting;
    std::shared_ptr<PendingValue<LaunchOutcome>> m_launching;
    VPNStatus m_status = VPNStatus::disconnected;
    std::optional<TunnelRunner> m_runner;
    quint64 m_statusEvents = 0; // status events received, to tell whether one came meanwhile
    QTimer *m_retry;
    std::chrono::milliseconds m_backoff;
    bool m_retiring = false;
};
