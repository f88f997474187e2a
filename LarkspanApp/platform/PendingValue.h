#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A value that arrives later, awaited by any number of coroutines. The first settle() wins.
// Waiters are resumed from the event loop, never from inside settle(), so the code that settles
// it finishes its step before any waiter runs (and may even destroy the object that held it).
template<typename T>
class PendingValue : public std::enable_shared_from_this<PendingValue<T>>
{
public:
    static std::shared_ptr<PendingValue> create() { return std::shared_ptr<PendingValue>(new PendingValue); }

    bool isSettled() const { return m_value.has_value(); }

    // False when it was settled before (the new value is dropped).
    bool settle(T value)
    {
        if (m_value)
            return false;
        m_value = std::move(value);
        const auto waiters = std::exchange(m_waiters, {});
        for (const auto handle : waiters)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        return true;
    }

    // co_await pending->wait() gives the value (a copy), suspending until it is settled.
    auto wait()
    {
        struct Awaiter
        {
            std::shared_ptr<PendingValue> pending;
            bool await_ready() const noexcept { return pending->isSettled(); }
            void await_suspend(std::coroutine_handle<> handle) { pending->m_waiters.push_back(handle); }
            T await_resume() const { return *pending->m_value; }
        };
        return Awaiter{this->shared_from_this()};
    }

private:
    PendingValue() = default;

    std::optional<T> m_value;
    std::vector<std::coroutine_handle<>> m_waiters;
};
