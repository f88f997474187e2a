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

// Failures of a token request that say nothing about the sign-in: no answer (network down,
// time-out, TLS, a lost connection, a request cancelled under it) or one that does not decode.
// Everything else (a request that cannot even be made, errors of other kinds) ends the run.
bool isTransient(const std::exception &failure)
{
    if (dynamic_cast<const DecodingError *>(&failure))
        return true;
    const auto *network = dynamic_cast<const NetworkError *>(&failure);
    return network && network->code() != NetworkError::Code::badURL
        && network->code() != NetworkError::Code::cannotCreateFile;
}

} // namespace

QCoro::Task<SignInOutcome> SignInPoller::wait(SignInStart start, Poll poll, Sleep sleep, Now now, CancelToken token)
{
    double delay = start.interval >= 1 ? double(start.interval) : defaultInterval;
    for (;;) {
        if (hasExpired(start, now))
            co_return SignInOutcome::expired();
        // No wait lasts beyond the expiry: a Panel interval longer than the sign-in's whole life
        // ends the run at the expiry, not when the interval is over.
        double wait = delay;
        if (start.expiresAt)
            wait = std::min(wait, double(now().msecsTo(*start.expiresAt)) / 1000.0);
        co_await sleep(wait);
        token.throwIfCancelled();
        if (hasExpired(start, now))
            co_return SignInOutcome::expired();
        // Cut short for an expiry the clock has not reached after all (it was set back): the
        // Panel's interval is not over, so wait again rather than ask too early.
        if (wait < delay)
            continue;

        std::optional<PanelProblem> problem;
        bool transient = false;
        try {
            co_return SignInOutcome::approved(co_await poll(start.deviceCode));
        } catch (const PanelProblem &refusal) {
            problem = refusal;
        } catch (const CancelledError &) {
            throw CancelledError();
        } catch (const std::exception &failure) {
            if (!isTransient(failure))
                throw;
            transient = true;
        }
        // Transient: try again after the delay.
        if (transient)
            continue;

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
