#include "platform/EngineActivation.h"

#include "async/Errors.h"
#include "async/Sleep.h"
#include "platform/EngineLauncher.h"
#include "platform/EngineLink.h"

using namespace std::chrono_literals;

EngineActivation::EngineActivation(EngineLink *link)
    : m_link(link)
{
}

void EngineActivation::submit(const QString &identifier, ActivationDelegate *delegate, QObject *lifetime)
{
    // Runs on by itself; it ends with exactly one finish or fail answer.
    run(m_link, identifier, delegate, lifetime);
}

QCoro::Task<void> EngineActivation::run(QPointer<EngineLink> link, QString identifier, ActivationDelegate *delegate,
                                        QPointer<QObject> lifetime)
{
    const auto alive = [&] { return link && lifetime; };
    const auto fail = [&](const QString &text) {
        if (lifetime)
            delegate->activationDidFail(text);
    };

    if (!link) {
        fail(QStringLiteral("The tunnel engine link is closed."));
        co_return;
    }
    if (identifier != link->settings().identifier) {
        fail(QStringLiteral("No tunnel engine named %1 comes with Brellow.").arg(identifier));
        co_return;
    }
    const QString path = link->settings().executablePath;

    ExtensionVersion offered;
    try {
        offered = co_await EngineLauncher::queryVersion(path);
    } catch (const TunnelError &error) {
        fail(error.description());
        co_return;
    }
    if (!alive())
        co_return;

    EngineLink::Greeting greeting = co_await link->greet();
    if (!alive())
        co_return;
    // An engine of another version, or one that speaks another protocol, makes way for the
    // bundled one.
    std::optional<ExtensionVersion> replaceable;
    if (greeting.otherProtocol)
        replaceable = greeting.otherProtocol->version;
    else if (greeting.hello && greeting.hello->version != offered)
        replaceable = greeting.hello->version;
    if (!replaceable && !greeting.hello && !greeting.problem.isEmpty()) {
        fail(greeting.problem);
        co_return;
    }
    if (replaceable) {
        const ExtensionVersion running = *replaceable;
        if (delegate->actionForReplacingExtension(running, offered) != ActivationDelegate::ReplacementAction::replace) {
            fail(QStringLiteral("The running tunnel engine %1 was kept, so the bundled one was not activated.")
                     .arg(running.display()));
            co_return;
        }
        const bool gone = co_await link->retire();
        if (!alive())
            co_return;
        if (!gone) {
            fail(QStringLiteral("The running tunnel engine %1 did not make way for the bundled one.").arg(running.display()));
            co_return;
        }
        greeting = {};
    }

    EngineHello hello;
    try {
        if (greeting.hello)
            hello = *greeting.hello;
        else
            hello = co_await link->ensureRunning();
    } catch (const TunnelError &error) {
        fail(error.description());
        co_return;
    }
    if (!alive())
        co_return;
    if (hello.version != offered) {
        fail(QStringLiteral("The tunnel engine that answers is version %1, not the bundled %2.")
                 .arg(hello.version.display(), offered.display()));
        co_return;
    }

    if (!hello.ready) {
        delegate->activationNeedsUserApproval();
        // Waits for as long as the user takes; the engine reports the privilege with an event
        // (or on its next greeting, when it was restarted to gain it).
        while (!hello.ready) {
            co_await cancellableSleep(250ms, CancelToken());
            if (!alive())
                co_return;
            try {
                hello = co_await link->ensureRunning();
            } catch (const TunnelError &error) {
                fail(error.description());
                co_return;
            }
            if (!alive())
                co_return;
        }
    }
    delegate->activationDidFinish();
}
