#include "engine/StatusRelease.h"

#include "async/SerialWorker.h"

#include <memory>

namespace {

// Below this many Devices and Services a drop costs less than handing it to a thread.
constexpr qsizetype backgroundFrom = 256;

SerialWorker &releaseWorker()
{
    static SerialWorker worker;
    return worker;
}

} // namespace

void releaseStatus(std::optional<EngineStatus> status)
{
    if (!status || status->devices.size() + status->services.size() < backgroundFrom)
        return;
    // The task owns the only reference it is given; the thread pool deletes the task, and with it
    // the document, on the worker thread once it has run.
    auto held = std::make_shared<EngineStatus>(std::move(*status));
    status.reset();
    releaseWorker().start([held = std::move(held)]() mutable { held.reset(); });
}

bool waitForReleasedStatuses(std::chrono::milliseconds timeout)
{
    return releaseWorker().waitForIdle(timeout);
}
