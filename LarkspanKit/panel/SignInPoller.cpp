#include "panel/SignInPoller.h"

#include "async/Errors.h"
#include "async/Sleep.h"
#include "panel/PanelProblem.h"

#include <algorithm>
#include <cmath>

namespace {

bool hasExpired(const SignInStart &start, const SignInPoller::Now &now)
{
    return start.expiresAt && !(now() < *start.expiresAt);
}

} // namespace

QCoro::Task<SignInOutcome> SignInPoller::wait(SignInStart start, Poll poll, Sleep sleep, Now now, CancelToken token)
{
    double delay = start.interval >= 1 ? double(start.interval) : defaultInterval;
    for (;;) {
        if (hasExpired(start, now))
            co_return SignInOutcome::expired();
        co_await sleep(delay);
        token.throwIfCancelled();
        if (hasExpired(start, now))
            co_return SignInOutcome::expired();

        std::optional<PanelProblem> problem;
        try {
            co_return SignInOutcome::approved(co_await poll(start.deviceCode));
        } catch (const PanelProblem &refusal) {
            problem = refusal;
        } catch (const CancelledError &) {
            throw CancelledError();
        } catch (const AppError &) {
            // Transient: no answer, or one that does not decode. Try again after the delay.
            continue;
        }

        if (problem->code == u"authorization_pending")
            continue;
        if (problem->code == u"slow_down") {
            delay += slowDownStep;
            continue;
        }
        if (problem->code == u"expired_token")
            co_return SignInOutcome::expired();
        if (problem->code == u"access_denied")
            co_return SignInOutcome::denied();
        throw *problem;
    }
}

SignInPoller::Sleep SignInPoller::taskSleep(CancelToken token)
{
    return [token](double seconds) -> QCoro::Task<void> {
        // Whole milliseconds, bounded so the conversion cannot overflow.
        const double milliseconds = std::clamp(std::round(seconds * 1000.0), 0.0, 1e15);
        return cancellableSleep(std::chrono::milliseconds(qint64(milliseconds)), token);
    };
}

QDateTime SignInPoller::systemNow()
{
    return QDateTime::currentDateTimeUtc();
}
