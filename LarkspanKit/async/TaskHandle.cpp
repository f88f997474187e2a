#include "async/TaskHandle.h"

#include "async/Errors.h"

TaskHandle TaskHandle::start(Body body, ErrorHandler onError)
{
    TaskHandle handle;
    handle.m_state = std::make_shared<State>();
    // Dropping the returned task does not stop the coroutine: it runs on and frees itself at
    // its end. `body` lives in run()'s frame, so a lambda's captures outlive every suspension.
    run(std::move(body), std::move(onError), handle.m_state);
    return handle;
}

QCoro::Task<void> TaskHandle::run(Body body, ErrorHandler onError, std::shared_ptr<State> state)
{
    try {
        co_await body(state->token);
    } catch (const CancelledError &) {
    } catch (...) {
        if (onError)
            onError(std::current_exception());
    }
    state->running = false;
}

void TaskHandle::cancel() const
{
    if (m_state)
        m_state->token.cancel();
}

bool TaskHandle::isRunning() const
{
    return m_state && m_state->running;
}

bool TaskHandle::isCancelled() const
{
    return m_state && m_state->token.isCancelled();
}

CancelToken TaskHandle::token() const
{
    return m_state ? m_state->token : CancelToken();
}
