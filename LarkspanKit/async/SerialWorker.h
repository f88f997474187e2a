#pragma once

#include <QThreadPool>
#include <chrono>
#include <functional>

// One worker thread, kept between tasks: tasks run one at a time in the order they were started,
// and `waitForIdle` waits for the ones started before it without ending the thread (as
// QThreadPool::waitForDone would, making the next task start a thread again).
class SerialWorker
{
public:
    SerialWorker();

    void start(std::function<void()> task);
    // False when the tasks started before the call took longer than `timeout`.
    bool waitForIdle(std::chrono::milliseconds timeout);

private:
    QThreadPool m_pool;
};
