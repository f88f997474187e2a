#include "desktop/InstanceHandOver.h"

#include "desktop/ApplicationBus.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// One call may take this long; a slow instance gets several chances within the bound.
constexpr auto callTimeout = 5000ms;
constexpr auto retryPause = 250ms;

bool nameHasOwner(QDBusConnection &bus)
{
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(ApplicationBus::serviceName());
    return owned.isValid() && owned.value();
}

} // namespace

std::chrono::milliseconds InstanceHandOver::bound()
{
#ifdef BRELLOW_TEST_HOOKS
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("BRELLOW_TEST_HANDOVER_MS", &ok);
    if (ok && ms > 0)
        return std::chrono::milliseconds(ms);
#endif
    return 30000ms;
}

InstanceHandOver::Result InstanceHandOver::run(QDBusConnection bus, const QStringList &urls, std::chrono::milliseconds bound)
{
    if (!bus.isConnected())
        return Result::noInstance;
    const QDeadlineTimer deadline(bound);
    for (;;) {
        if (!nameHasOwner(bus))
            return Result::noInstance;
        const int timeout = int(std::min<qint64>(callTimeout.count(), std::max<qint64>(deadline.remainingTime(), 1)));
        const bool handedOver = urls.isEmpty() ? ApplicationBus::activateRunningInstance(bus, timeout)
                                               : ApplicationBus::openInRunningInstance(bus, urls.mid(0, 1), nullptr, timeout);
        if (handedOver)
            return Result::handedOver;
        if (deadline.hasExpired())
            return Result::noAnswer;
        QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 0, retryPause.count())));
    }
}

QString InstanceHandOver::noAnswerLine(std::chrono::milliseconds bound)
{
    return QStringLiteral("brellow: another instance owns %1 but did not answer within %2 s; not starting a second one.")
        .arg(ApplicationBus::serviceName())
        .arg(double(bound.count()) / 1000.0);
}
