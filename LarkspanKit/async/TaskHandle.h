#pragma once

#include "async/CancelToken.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>

// A task started on the main thread and the handle its owner keeps to cancel it. The body gets
// the task's CancelToken; a CancelledError ending the body is the normal end of a cancelled task,
// any other exception goes to `onError` (when given) and is otherwise dropped.
class TaskHandle
{
public:
    using Body = std::function<QCoro::Task<void>(CancelToken)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    TaskHandle() = default;

    // Starts `body` at once; it runs until its first suspension before start() returns.
    static TaskHandle start(Body body, ErrorHandler onError = {});

    void cancel() const;
    bool isValid() const { return bool(m_state); }
    bool isRunning() const;
    bool isCancelled() const;
    CancelToken token() const;

    bool operator==(const TaskHandle &other) const { return m_state == other.m_state; }

private:
    struct State
    {
        CancelToken token;
        bool running = true;
    };

    static QCoro::Task<void> run(Body body, ErrorHandler onError, std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
