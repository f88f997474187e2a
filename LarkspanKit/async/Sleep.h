#pragma once

#include "async/CancelToken.h"

#include <QCoroTask>
#include <chrono>

// Waits for `duration` on the event loop. Fails with CancelledError as soon as `token` is
// cancelled (before or during the wait), without waiting for the rest of the duration.
//
// Any duration behaves: a Qt timer counts in an int of milliseconds (24.8 days at most), so a
// longer wait chains timers of at most `longestTimer` each towards one deadline on the
// monotonic clock. (The parameter exists for tests; callers leave it.)
QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancelToken token,
                                   std::chrono::milliseconds longestTimer = std::chrono::hours(24));
