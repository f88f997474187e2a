#pragma once

// QTest's checks return from the function on failure, which a coroutine cannot do; these
// variants end the coroutine with co_return instead. After the coroutine, the test function
// still sees the failure through QTest's own bookkeeping.
#include <QCoroTask>
#include <QTest>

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

// Runs the event loop until `task` finishes and returns its value (rethrowing its error).
template<typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace TestSupport
