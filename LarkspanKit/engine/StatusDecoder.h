#pragma once

#include "engine/EngineStatus.h"
#include "engine/StatusUpdate.h"

#include <QByteArray>
#include <QCoroTask>
#include <chrono>
#include <optional>

// Decodes the engine's status documents on a worker thread, one at a time, in the order asked.
//
// A Network of thousands of Devices decodes in tens of milliseconds, and the status is refreshed
// every few seconds while the panel is open: on the user interface's thread that would be a
// stall the user sees. On the worker, the decode's short-lived memory is also freed into that
// thread's own allocator arena, not into the one the interface allocates from.
//
// `previous` is a copy of the document the result is to update (see StatusUpdate.h). The worker
// lets it go before handing the result back, so that when the holder applies the update its
// lists are again its own and are updated in place.
namespace StatusDecoder {

// The update that `bytes` decode to, or none when they are not a status document. Resumes on
// the caller's thread, from its event loop.
QCoro::Task<std::optional<StatusUpdate>> decode(QByteArray bytes, std::optional<EngineStatus> previous);

// The same, blocking the calling thread until the worker is done (for callers without an event
// loop, such as a benchmark that decodes as the application does).
std::optional<StatusUpdate> decodeAndWait(QByteArray bytes, std::optional<EngineStatus> previous);

// Waits at most `timeout` until every decode asked for before the call has finished; false when
// that took longer.
bool waitForIdle(std::chrono::milliseconds timeout);

} // namespace StatusDecoder
