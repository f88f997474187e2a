#include "async/SerialWorker.h"

#include <QSemaphore>
#include <memory>

SerialWorker::SerialWorker()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

void SerialWorker::start(std::function<void()> task)
{
    m_pool.start(std::move(task));
}

bool SerialWorker::waitForIdle(std::chrono::milliseconds timeout)
{
    // A task queued after the others runs once they are done.
    auto done = std::make_shared<QSemaphore>();
    m_pool.start([done] { done->release(); });
    return done->tryAcquire(1, int(timeout.count()));
}
