#include "engine/StatusRelease.h"

#include <QSemaphore>
#include <QThreadPool>
#include <memory>

namespace {

// Below this many Devices and Services a drop costs less than handing it to a thread.
constexpr qsizetype backgroundFrom = 256;

// One thread: drops run in order, and a task queued after them runs once they are done.
struct ReleaseWorker : QThreadPool
{
    ReleaseWorker() { setMaxThreadCount(1); }
};

QThreadPool &releaseWorker()
{
    static ReleaseWorker pool;
    return pool;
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
    // Not QThreadPool::waitForDone, which ends the worker: the next drop would start a thread.
    auto done = std::make_shared<QSemaphore>();
    releaseWorker().start([done] { done->release(); });
    return done->tryAcquire(1, int(timeout.count()));
}
