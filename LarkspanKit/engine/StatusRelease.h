#pragma once

#include "engine/EngineStatus.h"

#include <chrono>
#include <optional>

// Drops a status document on a worker thread when it is large. A document of thousands of
// Devices and Services is tens of thousands of separate texts, and freeing them takes
// milliseconds that a refresh on the main thread (and the panel's next frame) should not wait
// for. Only the drop of the last holder frees anything, so each long-lived holder of the
// engine's status drops a superseded one here. Small documents are dropped at once.
//
// One worker, kept between refreshes, drops the documents in the order they were handed over.
void releaseStatus(std::optional<EngineStatus> status);

// Waits at most `timeout` until every document handed over before the call is dropped; false
// when that took longer. The worker stays for the next ones.
bool waitForReleasedStatuses(std::chrono::milliseconds timeout);
