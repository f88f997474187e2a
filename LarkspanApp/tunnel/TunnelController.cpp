/*
 * Brings the tunnel up in a fixed order: activate the engine, save and reload the configuration,
 * then start the session that the platform gives for that configuration. Activation passes through
 * two pending values: m_activating is shared by the callers of activateExtension, while
 * m_activation belongs to the submitted request and is settled by the delegate callbacks. Status
 * travels the other way, from the session through observeStatus into setStatus, which emits the
 * signals. The session is looked up through m_manager, so a change of m_manager has to be followed
 * by observeStatus. Coroutines that touch the controller after a wait hold a QPointer and check it
 * first, because the controller may be destroyed meanwhile.
 */
#include "tunnel/TunnelController.h"

#include "BuildSettings.h"
#include "async/Errors.h"
#include "async/Sleep.h"
#include "async/TaskHandle.h"
#include "platform/LinuxTunnelPlatform.h"
#include "platform/PlatformTexts.h"
#include "tunnel/EngineMessage.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// Written into each saved configuration, matched when loading and named in the activation request;
// the three must agree, or a saved configuration is not found again.
const QString engineIdentifier = QString::fromUtf8(BuildSettings::engineIdentifier);
constexpr auto pollInterval = 250ms;

} // namespace

// The flag was fixed when the wait ran out, so the sentence does not change if the user grants the
// privilege afterwards.
QString ActivationTimedOut::description() const
{
    if (m_needsApproval)
        return QString::fromUtf8(PlatformTexts::approvalNotice);
    return QStringLiteral("The tunnel engine did not get ready in time.");
}

TunnelController::TunnelController(QObject *parent)
    : TunnelController(LinuxTunnelPlatform::fromEnvironment(), parent)
{
}

TunnelController::TunnelController(std::unique_ptr<TunnelPlatform> platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
{
}

TunnelController::~TunnelController()
{
    // Cut first, so no status change reaches a controller that is being torn down. Disconnecting
    // an empty connection does nothing.
    disconnect(m_observer);
    // Waiters resume (from the event loop) with a cancellation; each checks the controller
    // is gone before touching it.
    if (auto activation = std::exchange(m_activation, {}))
        activation->settle(std::make_exception_ptr(CancelledError()));
}

const QLoggingCategory &TunnelController::extensionLog()
{
    // The category keeps only the pointer to its name, so the bytes must be static too and be
    // built before it.
    static const QByteArray name = QByteArray(BuildSettings::bundleIdentifier) + ".extension";
    static const QLoggingCategory category(name.constData());
    return category;
}

QString TunnelController::serverAddress(const StartOptions &options)
{
    const auto it = options.constFind(QStringLiteral("panel_url"));
    if (it == options.cend())
        return QStringLiteral("brellow");
    // A bare host name without a scheme parses as a path with an empty host, so it also gives
    // "brellow". For a full URL the port and path are dropped.
    const QUrl url(it.value(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("brellow");
    return url.host();
}

TunnelSession *TunnelController::session() const
{
    // Null without a configuration, and callers also allow for the platform giving none. It is
    // looked up anew for each use rather than stored, so it follows m_manager.
    return m_manager ? m_platform->session(*m_manager) : nullptr;
}

void TunnelController::setStatus(VPNStatus status, std::optional<TunnelRunner> runner)
{
    // A stopped tunnel has no owner, whatever the session still reports.
    if (isStoppedStatus(status))
        runner.reset();
    // The owner first: whoever hears of the status reads the runner of that status.
    const bool runnerChanged = m_runner != runner;
    m_runner = std::move(runner);
    // At most one signal goes out per call. Going from connecting to connected with a new runner
    // emits only statusChanged; a new runner while staying connected emits only runnerChanged.
    if (m_status != status) {
        m_status = status;
        emit statusChanged(status);
    } else if (runnerChanged) {
        // The local bool hides the signal of the same name, hence the explicit this.
        emit this->runnerChanged();
    }
}

void TunnelController::setExtensionState(const ExtensionState &state)
{
    // Equality covers the text as well as the kind, so a second failure with another reason is
    // still announced.
    if (m_extensionState == state)
        return;
    m_extensionState = state;
    emit extensionStateChanged(state);
}

void TunnelController::observeStatus()
{
    // This runs again after every save, load and removal; without the disconnect, each run would
    // add another delivery of the same change.
    disconnect(m_observer);
    m_observer = {};
    TunnelSession *current = session();
    if (current)
        setStatus(current->status(), current->runner());
    else
        setStatus(VPNStatus::invalid, std::nullopt);
    if (current) {
        // Connected with this controller as context: nothing is delivered once it is gone.
        m_observer = connect(current, &TunnelSession::statusChanged, this, [this] {
            // Asks for the session again instead of capturing it, since m_manager may have changed
            // since the connection was made.
            if (TunnelSession *observed = session())
                setStatus(observed->status(), observed->runner());
            else
                setStatus(VPNStatus::invalid, std::nullopt);
        });
    }
}

QCoro::Task<void> TunnelController::loadConfiguration()
{
    QPointer<TunnelController> self(this);
    QList<TunnelConfiguration> all;
    try {
        all = co_await m_platform->preferences().loadAll();
    } catch (const std::exception &) {
        // An unreadable store counts as empty; the next save writes a fresh one.
    }
    if (!self)
        co_return;
    // The first configuration naming this engine wins. With no match m_manager stays empty, and
    // observeStatus then publishes invalid.
    m_manager.reset();
    for (const TunnelConfiguration &configuration : std::as_const(all)) {
        if (configuration.isTunnelProvider() && configuration.providerBundleIdentifier == engineIdentifier) {
            m_manager = configuration;
            break;
        }
    }
    // Learn whether an engine already runs, so the status read next is the engine's own.
    if (TunnelSession *current = session())
        co_await current->attach();
    if (self)
        observeStatus();
}

QCoro::Task<void> TunnelController::activateExtension()
{
    if (m_extensionState.kind() == ExtensionState::Kind::ready)
        co_return;
    // A request is already under way: wait for its outcome and fail with the same exception,
    // without submitting another.
    if (m_activating) {
        const Outcome outcome = co_await m_activating->wait();
        if (outcome)
            std::rethrow_exception(outcome);
        co_return;
    }
    QPointer<TunnelController> self(this);
    auto activating = PendingValue<Outcome>::create();
    // Must be set before the first wait below, because other callers can enter while this one is
    // suspended.
    m_activating = activating;
    Outcome outcome;
    try {
        co_await submitActivation();
    } catch (...) {
        outcome = std::current_exception();
    }
    // Cleared before settling, so a caller that tries again after a failure submits a new request
    // instead of joining the finished one.
    if (self && m_activating == activating)
        m_activating.reset();
    activating->settle(outcome);
    if (outcome)
        std::rethrow_exception(outcome);
}

QCoro::Task<void> TunnelController::submitActivation()
{
    QPointer<TunnelController> self(this);
    setExtensionState(ExtensionState::installing());
    auto activation = PendingValue<Outcome>::create();
    // In place before the submission, because the delegate callbacks settle whatever m_activation
    // holds.
    m_activation = activation;
    m_platform->activation().submit(engineIdentifier, this, this);
    const Outcome outcome = co_await activation->wait();
    if (outcome)
        std::rethrow_exception(outcome);
    if (!self)
        throw CancelledError();
    // Only this line publishes ready, after the request has ended without error; until then the
    // state stays at installing or needsApproval.
    setExtensionState(ExtensionState::ready());
}

// Accepts the bundled engine whether it is newer or older, so a downgrade replaces too. Unlike the
// other callbacks it acts at once, since the platform needs the return value; m_replaced is
// therefore set before a queued finish is handled.
ActivationDelegate::ReplacementAction TunnelController::actionForReplacingExtension(const ExtensionVersion &existing,
                                                                                    const ExtensionVersion &offered)
{
    qCInfo(extensionLog(), "replacing extension %s with %s (%s)", qUtf8Printable(existing.display()),
           qUtf8Printable(offered.display()), ExtensionVersion::isNewer(offered, existing) ? "newer" : "older");
    m_replaced = true;
    return ReplacementAction::replace;
}

void TunnelController::activationNeedsUserApproval()
{
    // Queued like the finish and failure reports, so the three take effect in the order they
    // arrived, and are dropped if the controller is destroyed first.
    QMetaObject::invokeMethod(this, [this] { setExtensionState(ExtensionState::needsApproval()); }, Qt::QueuedConnection);
}

void TunnelController::activationDidFinish()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Taking the value out leaves m_activation empty, so a repeated report settles
            // nothing. Settling resumes submitActivation, which sets the ready state.
            if (auto activation = std::exchange(m_activation, {}))
                activation->settle(nullptr);
        },
        Qt::QueuedConnection);
}

void TunnelController::activationDidFail(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // The state changes before the waiters are woken, so they already see the failure. A
            // failed state does not block activateExtension from trying again.
            setExtensionState(ExtensionState::failed(text));
            if (auto activation = std::exchange(m_activation, {}))
                activation->settle(std::make_exception_ptr(TunnelError(TunnelError::Domain::systemExtension, text)));
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> TunnelController::activateBundledExtension()
{
    QPointer<TunnelController> self(this);
    // Reset so the result speaks of this activation alone; if the engine is already ready, nothing
    // is submitted and the result is false.
    m_replaced = false;
    try {
        co_await activateExtension();
    } catch (const CancelledError &) {
        // The application is going away; nothing failed.
        co_return false;
    } catch (const AppError &error) {
        qCCritical(extensionLog(), "activating the bundled extension failed: %s", qUtf8Printable(error.description()));
        co_return false;
    } catch (const std::exception &error) {
        qCCritical(extensionLog(), "activating the bundled extension failed: %s", error.what());
        co_return false;
    }
    co_return self && m_replaced;
}

// Starts from the current configuration, if any, and overwrites the fields the tunnel depends on.
// If saving or reloading throws, m_manager keeps its earlier value.
QCoro::Task<TunnelConfiguration> TunnelController::saveConfiguration(QString serverAddress)
{
    QPointer<TunnelController> self(this);
    TunnelConfiguration configuration = m_manager.value_or(TunnelConfiguration{});
    if (!configuration.isTunnelProvider()) {
        // A new tunnel-provider protocol: nothing of the old protocol carries over.
        const TunnelConfiguration fresh;
        configuration.protocolType = fresh.protocolType;
        configuration.providerBundleIdentifier = fresh.providerBundleIdentifier;
        configuration.serverAddress = fresh.serverAddress;
        configuration.includeAllNetworks = fresh.includeAllNetworks;
        configuration.excludeLocalNetworks = fresh.excludeLocalNetworks;
    }
    configuration.providerBundleIdentifier = engineIdentifier;
    configuration.serverAddress = serverAddress;
    configuration.includeAllNetworks = false;
    configuration.excludeLocalNetworks = true;
    configuration.localizedDescription = QStringLiteral("Brellow");
    configuration.enabled = true;

    TunnelPreferences &preferences = m_platform->preferences();
    const TunnelConfiguration saved = co_await preferences.save(configuration);
    if (!self)
        throw CancelledError();
    // The reloaded copy, not the one built here, becomes m_manager, so the session is looked up
    // with what the store really holds.
    const TunnelConfiguration reloaded = co_await preferences.reload(saved);
    if (!self)
        throw CancelledError();
    m_manager = reloaded;
    observeStatus();
    co_return reloaded;
}

QCoro::Task<void> TunnelController::start(StartOptions options)
{
    // Without a bound the start waits for as long as the activation takes, including the user's
    // approval.
    co_await startWithin(std::move(options), std::nullopt);
}

QCoro::Task<void> TunnelController::start(StartOptions options, std::chrono::milliseconds activationTimeout)
{
    co_await startWithin(std::move(options), activationTimeout);
}

QCoro::Task<void> TunnelController::start(StartOptions options, std::chrono::milliseconds activationTimeout, CancelToken token)
{
    co_await startWithin(std::move(options), activationTimeout, token);
}

// Three events can end the wait: the activation finishing, the bound running out, or the engine
// needing approval. The last two report m_replaced as it stands at that moment.
QCoro::Task<bool> TunnelController::activateBundledExtension(std::chrono::milliseconds bound)
{
    QPointer<TunnelController> self(this);
    auto outcome = PendingValue<bool>::create();
    const TaskHandle::Body activate = [this, outcome, self](CancelToken) -> QCoro::Task<void> {
        const bool replaced = co_await activateBundledExtension();
        outcome->settle(replaced);
    };
    TaskHandle::start(activate);
    QTimer timer;
    timer.setSingleShot(true);
    // Given up on: what was replaced so far still counts (the tunnel it ran has stopped).
    connect(&timer, &QTimer::timeout, this, [this, outcome] { outcome->settle(m_replaced); });
    // The bundled engine answers and waits for the user: nothing of the engine changes any more.
    const auto waitsForUser = [this, outcome](const ExtensionState &state) {
        if (state.kind() == ExtensionState::Kind::needsApproval)
            outcome->settle(m_replaced);
    };
    // The timer is the context, so this connection ends with the coroutine's frame.
    connect(this, &TunnelController::extensionStateChanged, &timer, waitsForUser);
    // Checked by hand once, because the signal tells only of changes: an activation joined while
    // already waiting for approval would otherwise use up the whole bound.
    waitsForUser(m_extensionState);
    timer.start(bound);
    co_return co_await outcome->wait();
}

QCoro::Task<void> TunnelController::activationWithin(std::chrono::milliseconds timeout, CancelToken token)
{
    if (m_extensionState.kind() == ExtensionState::Kind::ready)
        co_return;
    // The shared activation runs on by itself; this caller only stops waiting for it.
    auto outcome = PendingValue<Outcome>::create();
    const TaskHandle::Body activate = [this, outcome](CancelToken) -> QCoro::Task<void> {
        try {
            co_await activateExtension();
            outcome->settle(nullptr);
        } catch (...) {
            outcome->settle(std::current_exception());
        }
    };
    TaskHandle::start(activate);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this, outcome] {
        // Read when the timer fires, since approval may have been requested or granted during the
        // wait.
        const bool needsApproval = m_extensionState.kind() == ExtensionState::Kind::needsApproval;
        outcome->settle(std::make_exception_ptr(ActivationTimedOut(needsApproval)));
    });
    timer.start(timeout);
    token.onCancel(&timer, [outcome] { outcome->settle(std::make_exception_ptr(CancelledError())); });
    const Outcome result = co_await outcome->wait();
    if (result)
        std::rethrow_exception(result);
}

QCoro::Task<void> TunnelController::startWithin(StartOptions options, std::optional<std::chrono::milliseconds> activationTimeout,
                                                CancelToken token)
{
    QPointer<TunnelController> self(this);
    // Taken now because options is moved into startTunnel at the end.
    const QString server = serverAddress(options);
    if (activationTimeout)
        co_await activationWithin(*activationTimeout, token);
    else
        co_await activateExtension();
    if (!self)
        throw CancelledError();
    // When the engine is already ready, activationWithin returns without looking at the token;
    // this check keeps a cancelled start from saving a configuration.
    token.throwIfCancelled();
    co_await saveConfiguration(server);
    if (!self)
        throw CancelledError();
    // Looked up only now, because saving has just replaced m_manager.
    TunnelSession *current = session();
    if (!current)
        throw TunnelError(TunnelError::Domain::vpn, QStringLiteral("The saved tunnel configuration names no tunnel engine."));
    co_await current->startTunnel(std::move(options));
}

void TunnelController::stopConnection()
{
    if (TunnelSession *current = session())
        current->stopTunnel();
}

QCoro::Task<void> TunnelController::endEngine()
{
    if (TunnelSession *current = session()) {
        qCWarning(extensionLog(), "the tunnel did not stop when asked; ending the tunnel engine");
        co_await current->endEngine();
    }
}

QCoro::Task<void> TunnelController::stop(double timeout)
{
    if (isStopped())
        co_return;
    stopConnection();
    co_await waitUntilStopped(timeout);
}

QCoro::Task<void> TunnelController::waitUntilStopped(double timeout)
{
    QPointer<TunnelController> self(this);
    // Seconds become whole milliseconds: 2.5 gives 2500. A negative timeout counts as 0, which has
    // expired at once, so nothing is waited for.
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeout) * 1000.0), Qt::PreciseTimer);
    // A token of its own: the caller's cancellation does not cut the wait short.
    const CancelToken uncancellable;
    // Running out of time is not an error; callers check isStopped() afterwards. The deadline is
    // tested only between sleeps: with 0.6 s the tests fall near 0, 250, 500 and 750 ms, so the
    // wait ends at about 750 ms.
    while (self && !deadline.hasExpired() && !isStopped()) {
        co_await cancellableSleep(pollInterval, uncancellable);
    }
}

QCoro::Task<void> TunnelController::removeConfiguration()
{
    QPointer<TunnelController> self(this);
    // Only asks for the stop; the removal does not wait for the tunnel to go down.
    stopConnection();
    if (m_manager) {
        try {
            co_await m_platform->preferences().remove(*m_manager);
        } catch (const std::exception &) {
            // Forgotten here either way.
        }
    }
    if (!self)
        co_return;
    // With m_manager empty there is no session, so observeStatus drops the old connection and
    // publishes invalid.
    m_manager.reset();
    observeStatus();
}

QCoro::Task<std::optional<QByteArray>> TunnelController::send(QJsonObject message)
{
    TunnelSession *current = session();
    // Judged by the last published status; a message for a tunnel that is not running is not sent,
    // and the caller gets nothing.
    if (!current || !isRunningStatus(m_status))
        co_return std::nullopt;
    co_return co_await current->sendProviderMessage(EngineMessage::encode(message));
}
