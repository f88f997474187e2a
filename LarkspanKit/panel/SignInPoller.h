#pragma once

#include "async/CancelToken.h"
#include "panel/DeviceCredentials.h"
#include "panel/SignInOutcome.h"
#include "panel/SignInStart.h"

#include <QCoroTask>
#include <QDateTime>
#include <functional>

// Polls a started sign-in's token endpoint until the user approves or denies it, or it
// expires. The three effects (one token request, one wait, the clock) are parameters so that
// a run can be driven by a scripted Panel and a fake clock; the application passes a
// PanelClient's pollToken, taskSleep and systemNow.
class SignInPoller
{
public:
    using Poll = std::function<QCoro::Task<DeviceCredentials>(QString deviceCode)>;
    using Sleep = std::function<QCoro::Task<void>(double seconds)>;
    using Now = std::function<QDateTime()>;

    SignInPoller() = delete;

    // The delay before the first request (and between requests) is the Panel's interval, or
    // 5 s when it is below 1; each "slow_down" adds 5 s for good. No single wait goes past
    // `expiresAt`. "authorization_pending" goes on, "expired_token" and the clock reaching
    // `expiresAt` give expired, "access_denied" gives denied, and any other Panel problem ends
    // the run with that problem. Failures to get an answer (NetworkError, but for a request
    // that cannot be made at all) and replies that do not decode (DecodingError) are ignored;
    // any other error ends the run. A failing sleep ends the run with its error; a cancelled
    // `token` ends it with CancelledError.
    static QCoro::Task<SignInOutcome> wait(SignInStart start, Poll poll, Sleep sleep, Now now,
                                           CancelToken token = CancelToken());

    // The real wait: a cancellable sleep on the event loop that fails when `token` is cancelled.
    static Sleep taskSleep(CancelToken token);
    // The wall clock.
    static QDateTime systemNow();

    static constexpr double defaultInterval = 5.0;
    static constexpr double slowDownStep = 5.0;
};
