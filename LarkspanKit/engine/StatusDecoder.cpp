#include "engine/StatusDecoder.h"

#include "async/SerialWorker.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <coroutine>
#include <memory>

namespace {

SerialWorker &decodeWorker()
{
    static SerialWorker worker;
    return worker;
}

// What the worker hands back, and how it wakes the one waiting. The waker is an object of the
// waiting coroutine's frame, on its thread: resuming is posted to it, so a frame that is gone
// (and its waker with it) is never resumed. The mutex orders the worker's handing back against
// the frame's going away.
struct Handoff
{
    QMutex mutex;
    bool done = false;
    std::optional<StatusUpdate> result;
    QObject *waker = nullptr;
    std::coroutine_handle<> waiting;
    QSemaphore finished;

    // Called with the mutex held.
    void wake()
    {
        if (waker && waiting)
            QMetaObject::invokeMethod(waker, [handle = waiting] { handle.resume(); }, Qt::QueuedConnection);
    }
};

std::shared_ptr<Handoff> start(QByteArray bytes, std::optional<EngineStatus> previous)
{
    auto handoff = std::make_shared<Handoff>();
    auto held = std::make_shared<std::optional<EngineStatus>>(std::move(previous));
    decodeWorker().start([handoff, bytes = std::move(bytes), held] {
        std::optional<StatusUpdate> update = StatusUpdate::tryDecode(bytes, *held ? &**held : nullptr);
        // Let go of the copy before anyone can see the result (see the header).
        held->reset();
        QMutexLocker lock(&handoff->mutex);
        handoff->result = std::move(update);
        handoff->done = true;
        handoff->wake();
        handoff->finished.release();
    });
    return handoff;
}

class DecodeAwaiter
{
public:
    explicit DecodeAwaiter(std::shared_ptr<Handoff> handoff)
        : m_handoff(std::move(handoff))
    {
    }
    // An awaitable may be copied before it suspends; a waker never is.
    DecodeAwaiter(const DecodeAwaiter &other)
        : m_handoff(other.m_handoff)
    {
    }
    DecodeAwaiter &operator=(const DecodeAwaiter &) = delete;
    ~DecodeAwaiter()
    {
        if (!m_waker)
            return;
        {
            QMutexLocker lock(&m_handoff->mutex);
            m_handoff->waker = nullptr;
        }
        delete m_waker;
    }

    bool await_ready() const
    {
        QMutexLocker lock(&m_handoff->mutex);
        return m_handoff->done;
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waker = new QObject;
        QMutexLocker lock(&m_handoff->mutex);
        m_handoff->waker = m_waker;
        m_handoff->waiting = handle;
        if (m_handoff->done) // finished in between: resume from the event loop all the same
            m_handoff->wake();
    }

    std::optional<StatusUpdate> await_resume()
    {
        QMutexLocker lock(&m_handoff->mutex);
        return std::move(m_handoff->result);
    }

private:
    std::shared_ptr<Handoff> m_handoff;
    QObject *m_waker = nullptr;
};

} // namespace

namespace StatusDecoder {

QCoro::Task<std::optional<StatusUpdate>> decode(QByteArray bytes, std::optional<EngineStatus> previous)
{
    DecodeAwaiter awaiter(start(std::move(bytes), std::move(previous)));
    co_return co_await awaiter;
}

std::optional<StatusUpdate> decodeAndWait(QByteArray bytes, std::optional<EngineStatus> previous)
{
    const std::shared_ptr<Handoff> handoff = start(std::move(bytes), std::move(previous));
    handoff->finished.acquire();
    QMutexLocker lock(&handoff->mutex);
    return std::move(handoff->result);
}

bool waitForIdle(std::chrono::milliseconds timeout)
{
    return decodeWorker().waitForIdle(timeout);
}

} // namespace StatusDecoder
