#pragma once

#include "engine/EngineStatus.h"

#include <optional>

// Drops a status document on a worker thread when it is large. A document of thousands of
// Devices and Services is tens of thousands of separate texts, and freeing them takes
// milliseconds that a refresh on the main thread (and the panel's next frame) should not wait
// for. Only the drop of the last holder frees anything, so each long-lived holder of the
// engine's status drops a superseded one here. Small documents are dropped at once.
void releaseStatus(std::optional<EngineStatus> status);
