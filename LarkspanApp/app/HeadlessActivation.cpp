#include "app/HeadlessActivation.h"

#include "async/Sleep.h"
#include "async/TaskHandle.h"
#include "platform/PlatformTexts.h"
#include "tunnel/TunnelController.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

int headlessActivationWaits()
{
#ifdef BRELLOW_TEST_HOOKS
    bool ok = false;
    const int waits = qEnvironmentVariableIntValue("BRELLOW_TEST_ACTIVATION_WAITS", &ok);
    if (ok && waits > 0)
        return waits;
#endif
    return 240;
}

int runHeadlessActivation(TunnelController &tunnel)
{
    int exitStatus = 1;
    TaskHandle activation = TaskHandle::start([&tunnel](CancelToken) -> QCoro::Task<void> { co_await tunnel.activateExtension(); });

    const auto report = [](const QString &line) {
        QTextStream out(stdout);
        out << line << '\n';
        out.flush();
    };

    TaskHandle watch = TaskHandle::start([&](CancelToken token) -> QCoro::Task<void> {
        const int waits = headlessActivationWaits();
        for (int waited = 0;; ++waited) {
            const ExtensionState state = tunnel.extensionState();
            if (state.kind() == ExtensionState::Kind::needsApproval) {
                report(QStringLiteral("extension waiting for approval ") + QString::fromUtf8(PlatformTexts::approvalPlace));
                exitStatus = 0;
                break;
            }
            if (state.kind() == ExtensionState::Kind::ready) {
                report(QStringLiteral("extension activated"));
                exitStatus = 0;
                break;
            }
            if (state.kind() == ExtensionState::Kind::failed) {
                report(QStringLiteral("extension failed: ") + state.text());
                exitStatus = 1;
                break;
            }
            if (waited >= waits) {
                activation.cancel();
                report(QStringLiteral("extension: no answer within 60 s"));
                exitStatus = 1;
                break;
            }
            co_await cancellableSleep(250ms, token);
        }
        // The activation may still be waiting (for approval, or for an engine that never
        // answers); the run ends here all the same, without unwinding that pending work.
        std::fflush(stdout);
        std::_Exit(exitStatus);
    });
    return QCoreApplication::exec();
}
