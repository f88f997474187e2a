#include "platform/EngineLink.h"

#include "BuildSettings.h"
#include "async/Errors.h"
#include "async/Sleep.h"
#include "platform/EngineLauncher.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <csignal>

using namespace std::chrono_literals;

namespace {

Q_LOGGING_CATEGORY(lcLink, "app.brellow.Brellow.engine-link")

constexpr auto launchTimeout = 10s;
constexpr std::chrono::milliseconds firstBackoff = 250ms;
constexpr std::chrono::milliseconds longestBackoff = 2000ms;

// A text from the engine made fit to show: one line, printable, bounded.
QString engineText(const QJsonValue &value)
{
    QString text = value.toString();
    for (QChar &c : text) {
        if (!c.isPrint())
            c = u' ';
    }
    text = text.simplified();
    if (text.size() > 300)
        text = text.left(299) + QChar(0x2026);
    return text;
}

QJsonObject helloFields()
{
    return {{QStringLiteral("protocol"), EngineHello::protocolVersion},
            {QStringLiteral("client"), QString::fromUtf8(BuildSettings::bundleIdentifier)},
            {QStringLiteral("client_version"), QString::fromUtf8(BuildSettings::shortVersion)}};
}

QJsonObject wrapped(const QString &key, const QJsonValue &value)
{
    return {{key, value}};
}

QString noGreeting()
{
    return QStringLiteral("The tunnel engine did not answer the greeting.");
}

QString connectionClosed()
{
    return QStringLiteral("The tunnel engine closed the connection.");
}

QString linkClosed()
{
    return QStringLiteral("The tunnel engine link was closed.");
}

[[noreturn]] void fail(const QString &text)
{
    throw TunnelError(TunnelError::Domain::vpn, text);
}

} // namespace

EngineLink::EngineLink(EngineSettings settings, QObject *parent)
    : TunnelSession(parent)
    , m_settings(std::move(settings))
    , m_channel(new EngineChannel(m_settings.socketPath, this))
    , m_retry(new QTimer(this))
    , m_backoff(firstBackoff)
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { greet(); });
    connect(m_channel, &EngineChannel::closed, this, &EngineLink::onClosed);
    connect(m_channel, &EngineChannel::eventReceived, this, &EngineLink::onEvent);
}

EngineLink::~EngineLink()
{
    // Settle what waits, so that no coroutine stays suspended on a link that is gone.
    if (auto greeting = std::exchange(m_greeting, {}))
        greeting->settle(Greeting{});
    if (auto launching = std::exchange(m_launching, {}))
        launching->settle(linkClosed());
}

void EngineLink::setStatus(VPNStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void EngineLink::setRunner(std::optional<TunnelRunner> runner)
{
    if (m_runner == runner)
        return;
    m_runner = std::move(runner);
    emit statusChanged();
}

void EngineLink::tryAgainLater()
{
    // The one place that says when the link tries again. Whenever no greeted engine is on the
    // line (none runs, the connection was lost, the greeting failed, timed out or was refused),
    // it greets again after a back-off that grows to a few seconds, for as long as the link
    // exists, so that the status follows an engine that comes back or wakes up. It holds off
    // while an engine is being retired, and starts over once an engine is greeted.
    if (m_channel->isConnected() && m_hello) {
        m_retry->stop();
        m_backoff = firstBackoff;
        return;
    }
    if (m_retiring || m_retry->isActive())
        return;
    m_retry->start(m_backoff);
    m_backoff = std::min(m_backoff * 2, longestBackoff);
}

void EngineLink::onClosed()
{
    m_hello.reset();
    setRunner(std::nullopt);
    setStatus(VPNStatus::disconnected);
    tryAgainLater();
}

void EngineLink::onEvent(const QJsonObject &event)
{
    const QString kind = event.value(QStringLiteral("event")).toString();
    if (kind == u"status") {
        if (const auto status = EngineHello::statusFromJson(event.value(QStringLiteral("status")))) {
            ++m_statusEvents;
            if (m_hello)
                m_hello->status = *status;
            // A stopped tunnel belongs to nobody; a running one to whom the event names, else
            // to whom it belonged before.
            if (isStoppedStatus(*status))
                setRunner(std::nullopt);
            else if (const auto runner = EngineHello::runnerFromJson(event))
                setRunner(runner);
            setStatus(*status);
        }
    } else if (kind == u"state") {
        const QString state = event.value(QStringLiteral("state")).toString();
        if (m_hello && (state == u"ready" || state == u"needsApproval")) {
            const bool ready = state == u"ready";
            if (m_hello->ready != ready) {
                m_hello->ready = ready;
                emit readinessChanged();
            }
        }
    }
}

QCoro::Task<EngineLink::Greeting> EngineLink::greet()
{
    if (m_channel->isConnected() && m_hello)
        co_return Greeting{m_hello, {}, {}};
    if (m_greeting)
        co_return co_await m_greeting->wait();

    QPointer<EngineLink> self(this);
    auto greeting = PendingValue<Greeting>::create();
    m_greeting = greeting;
    Greeting result;
    const bool opened = co_await m_channel->open();
    if (self && !opened)
        result.problem = m_channel->problem();
    if (self && opened) {
        const auto answer = co_await m_channel->request(QStringLiteral("hello"), helloFields(), m_settings.greetingTimeout);
        if (self && !answer) {
            result.problem = m_channel->isConnected() ? noGreeting() : connectionClosed();
            m_channel->close();
        } else if (self) {
            QString problem;
            if (const auto hello = EngineHello::fromAnswer(*answer, &problem); hello && m_channel->isConnected()) {
                m_hello = hello;
                result.hello = hello;
                setRunner(hello->runner);
                setStatus(hello->status);
            } else {
                result.problem = hello ? connectionClosed() : problem;
                result.otherProtocol = EngineHello::otherProtocol(*answer);
                m_channel->close();
            }
        }
    }
    if (self && m_greeting == greeting)
        m_greeting.reset();
    if (self)
        tryAgainLater();
    greeting->settle(result);
    co_return result;
}

QCoro::Task<void> EngineLink::attach()
{
    co_await greet();
}

QCoro::Task<EngineHello> EngineLink::ensureRunning()
{
    QPointer<EngineLink> self(this);
    const Greeting greeting = co_await greet();
    if (greeting.hello)
        co_return *greeting.hello;
    if (!greeting.problem.isEmpty())
        fail(greeting.problem);
    if (!self)
        fail(linkClosed());

    LaunchOutcome outcome;
    if (m_launching) {
        outcome = co_await m_launching->wait();
    } else {
        auto launching = PendingValue<LaunchOutcome>::create();
        m_launching = launching;
        outcome = co_await launchAndGreet();
        if (self && m_launching == launching)
            m_launching.reset();
        launching->settle(outcome);
    }
    if (const auto *problem = std::get_if<QString>(&outcome))
        fail(*problem);
    co_return std::get<EngineHello>(outcome);
}

QCoro::Task<EngineLink::LaunchOutcome> EngineLink::launchAndGreet()
{
    QPointer<EngineLink> self(this);
    const QString path = m_settings.executablePath;
    QString error;
    const qint64 pid = EngineLauncher::launch(path, m_settings.socketPath, &error);
    if (pid == 0)
        co_return error;
    const QDeadlineTimer deadline(launchTimeout);
    while (true) {
        co_await cancellableSleep(100ms, CancelToken());
        if (!self)
            co_return linkClosed();
        const bool alive = EngineLauncher::isAlive(pid);
        const Greeting greeting = co_await greet();
        if (!self)
            co_return linkClosed();
        if (greeting.hello)
            co_return *greeting.hello;
        if (!greeting.problem.isEmpty())
            co_return greeting.problem;
        if (!alive)
            co_return QStringLiteral("The tunnel engine at %1 stopped right after it was started.").arg(path);
        if (deadline.hasExpired())
            co_return QStringLiteral("The tunnel engine at %1 did not answer within %2 seconds.")
                .arg(path)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(launchTimeout).count());
    }
}

QCoro::Task<void> EngineLink::startTunnel(StartOptions options)
{
    QPointer<EngineLink> self(this);
    co_await ensureRunning();
    if (!self)
        fail(linkClosed());
    QJsonObject fields;
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        fields.insert(it.key(), it.value());
    // The engine may report the start's status changes before its answer or after it.
    const quint64 eventsBefore = m_statusEvents;
    const EngineChannel::LateAnswer late = [self](const QJsonObject &answer) {
        if (self)
            self->onStartAnsweredLate(answer);
    };
    const auto answer = co_await m_channel->request(QStringLiteral("start"), wrapped(QStringLiteral("options"), fields),
                                                    m_settings.startTimeout, late);
    if (!answer) {
        if (self && m_channel->isConnected())
            fail(QStringLiteral("The tunnel engine did not answer the start request in time."));
        fail(QStringLiteral("The tunnel engine closed the connection before it started the tunnel."));
    }
    if (answer->value(QStringLiteral("ok")) == QJsonValue(true)) {
        // The engine runs these options now, whatever it says of them later.
        if (self && m_channel->isConnected())
            setRunner(TunnelRunner{options.value(QStringLiteral("profile")), options.value(QStringLiteral("device_id"))});
        // Accepted: the tunnel is on its way up until the engine says otherwise, so that a stop
        // or a wait for the stop that follows at once is not taken for one on a stopped tunnel.
        if (self && m_channel->isConnected() && m_statusEvents == eventsBefore && isStoppedStatus(m_status)) {
            if (m_hello)
                m_hello->status = VPNStatus::connecting;
            setStatus(VPNStatus::connecting);
        }
        co_return;
    }
    const QString text = engineText(answer->value(QStringLiteral("error")));
    fail(text.isEmpty() ? QStringLiteral("The tunnel engine refused to start the tunnel.") : text);
}

void EngineLink::onStartAnsweredLate(const QJsonObject &answer)
{
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true))
        return; // refused after all: nothing runs
    // Whoever started it was told the start failed and has moved on; the tunnel must not run with
    // those options (a new Account's key, say) while the application reports the failure.
    qCWarning(lcLink, "the tunnel engine accepted a start after it had been given up on; stopping the tunnel");
    m_channel->post(QStringLiteral("stop"));
}

void EngineLink::stopTunnel()
{
    m_channel->post(QStringLiteral("stop"));
}

QCoro::Task<std::optional<QByteArray>> EngineLink::sendProviderMessage(QByteArray message)
{
    if (!m_channel->isConnected() || !m_hello)
        co_return std::nullopt;
    const auto answer = co_await m_channel->request(QStringLiteral("message"),
                                                    wrapped(QStringLiteral("data"), QString::fromLatin1(message.toBase64())),
                                                    m_settings.messageTimeout);
    if (!answer || answer->value(QStringLiteral("ok")) != QJsonValue(true))
        co_return std::nullopt;
    const QJsonValue data = answer->value(QStringLiteral("data"));
    if (!data.isString())
        co_return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return std::nullopt;
    co_return *decoded;
}

QCoro::Task<void> EngineLink::endEngine()
{
    // The next start launches the engine again.
    co_await retire();
}

QCoro::Task<bool> EngineLink::retire()
{
    QPointer<EngineLink> self(this);
    // The link's own attempts would only greet the engine that is going away.
    m_retiring = true;
    m_retry->stop();
    const bool gone = co_await endRunningEngine();
    if (self) {
        m_retiring = false;
        tryAgainLater();
    }
    co_return gone;
}

QCoro::Task<bool> EngineLink::endRunningEngine()
{
    QPointer<EngineLink> self(this);
    if (!m_channel->isConnected()) {
        // An engine whose greeting was refused was left; reach it again to ask it to go.
        const bool opened = co_await m_channel->open();
        if (!self)
            co_return false;
        if (!opened)
            co_return m_channel->problem().isEmpty(); // none runs (or it cannot be reached safely)
    }
    const qint64 pid = m_channel->peerPid();
    m_channel->post(QStringLiteral("quit"));
    bool terminated = false;
    QDeadlineTimer deadline(5s);
    while (self && m_channel->isConnected()) {
        if (deadline.hasExpired()) {
            if (terminated || pid <= 0)
                break;
            // It did not go when asked: end it the way a service manager would.
            ::kill(pid_t(pid), SIGTERM);
            terminated = true;
            deadline.setRemainingTime(2s);
        }
        co_await cancellableSleep(50ms, CancelToken());
    }
    co_return self && !m_channel->isConnected();
}
