#pragma once

#include "async/CancelToken.h"

#include <QCoroTask>
#include <chrono>

// Waits for `duration` on the event loop. Fails with CancelledError as soon as `token` is
// cancelled (before or during the wait), without waiting for the rest of the duration.
QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancelToken token);
