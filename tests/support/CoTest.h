#pragma once

// QTest's checks return from the function on failure, which a coroutine cannot do; these
// variants end the coroutine with co_return instead. After the coroutine, the test function
// still sees the failure through QTest's own bookkeeping.
#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <type_traits>

#define CO_VERIFY(statement) \
    do { \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__)) \
            co_return; \
    } while (false)

#define CO_VERIFY2(statement, description) \
    do { \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__, __LINE__)) \
            co_return; \
    } while (false)

#define CO_COMPARE(actual, expected) \
    do { \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) \
            co_return; \
    } while (false)

#define CO_FAIL(message) \
    do { \
        QTest::qFail(message, __FILE__, __LINE__); \
        co_return; \
    } while (false)

namespace TestSupport {

// Runs the event loop until `task` ends and returns its value or rethrows its error. (QCoro's
// own waitFor never returns when the task throws, so the error is caught inside first.)
template<typename T>
T await(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr &failure) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                failure = std::current_exception();
            }
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr &failure) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                failure = std::current_exception();
            }
            co_return std::nullopt;
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// How a task ended: its error, or none.
struct Outcome
{
    std::exception_ptr error;
    explicit operator bool() const { return bool(error); }
};

// Awaits `task` and gives its error instead of throwing it.
inline QCoro::Task<Outcome> failureOf(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

} // namespace TestSupport
