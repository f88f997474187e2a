#include "async/Sleep.h"

#include "async/Errors.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <coroutine>

namespace {

using Clock = std::chrono::steady_clock;

// `duration` from now, or the clock's end when that lies beyond it.
Clock::time_point deadlineAfter(std::chrono::milliseconds duration)
{
    const Clock::time_point now = Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    return duration >= room ? Clock::time_point::max() : now + std::max(duration, std::chrono::milliseconds(0));
}

// Suspends until either the deadline has passed or the token is cancelled. The waker object
// lives in the awaiter (and so in the coroutine frame): if the frame goes away first, so do the
// connections, and nothing resumes a dead coroutine.
class SleepAwaiter
{
public:
    SleepAwaiter(std::chrono::milliseconds duration, CancelToken token, std::chrono::milliseconds longestTimer)
        : m_deadline(deadlineAfter(duration))
        , m_longestTimer(std::clamp(longestTimer, std::chrono::milliseconds(1), std::chrono::milliseconds(INT_MAX)))
        , m_token(std::move(token))
    {
    }
    // QCoro may copy an awaitable before suspending; only the request is copied, never a waker.
    SleepAwaiter(const SleepAwaiter &other)
        : m_deadline(other.m_deadline)
        , m_longestTimer(other.m_longestTimer)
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
        QObject::connect(m_waker, &QTimer::timeout, m_waker, [this, resume] {
            if (!armForTheRest())
                resume();
        });
        m_token.onCancel(m_waker, resume);
        if (!m_resumed && !armForTheRest())
            resume();
    }

    void await_resume() const { m_token.throwIfCancelled(); }

private:
    // Starts the next timer towards the deadline; false when the deadline has passed.
    bool armForTheRest()
    {
        const Clock::time_point now = Clock::now();
        if (now >= m_deadline)
            return false;
        // Rounded up, so the last timer never fires before the deadline.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now);
        m_waker->start(std::min(rest, m_longestTimer));
        return true;
    }

    Clock::time_point m_deadline;
    std::chrono::milliseconds m_longestTimer;
    CancelToken m_token;
    QTimer *m_waker = nullptr;
    bool m_resumed = false;
};

} // namespace

QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancelToken token,
                                   std::chrono::milliseconds longestTimer)
{
    co_await SleepAwaiter(duration, std::move(token), longestTimer);
}
