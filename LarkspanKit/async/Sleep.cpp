#include "async/Sleep.h"

#include "async/Errors.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>

namespace {

// Suspends until either the timer fires or the token is cancelled. The waker object lives in
// the awaiter (and so in the coroutine frame): if the frame goes away first, so do the
// connections, and nothing resumes a dead coroutine.
class SleepAwaiter
{
public:
    SleepAwaiter(std::chrono::milliseconds duration, CancelToken token)
        : m_duration(duration)
        , m_token(std::move(token))
    {
    }
    // QCoro may copy an awaitable before suspending; only the request is copied, never a waker.
    SleepAwaiter(const SleepAwaiter &other)
        : m_duration(other.m_duration)
        , m_token(other.m_token)
    {
    }
    SleepAwaiter &operator=(const SleepAwaiter &) = delete;
    ~SleepAwaiter() { delete m_waker; }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waker = new QTimer;
        m_waker->setSingleShot(true);
        m_waker->setTimerType(Qt::PreciseTimer);
        auto resume = [this, handle] {
            if (m_resumed)
                return;
            m_resumed = true;
            m_waker->stop();
            // Resume from the event loop, never from inside the caller of cancel(): the
            // cancelled task must not run in the middle of another operation.
            QMetaObject::invokeMethod(m_waker, [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(m_waker, &QTimer::timeout, m_waker, resume);
        m_token.onCancel(m_waker, resume);
        if (!m_resumed)
            m_waker->start(std::max<std::chrono::milliseconds>(m_duration, std::chrono::milliseconds(0)));
    }

    void await_resume() const { m_token.throwIfCancelled(); }

private:
    std::chrono::milliseconds m_duration;
    CancelToken m_token;
    QTimer *m_waker = nullptr;
    bool m_resumed = false;
};

} // namespace

QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancelToken token)
{
    co_await SleepAwaiter(duration, std::move(token));
}
