#include "async/Errors.h"
#include "async/Sleep.h"
#include "async/TaskHandle.h"

#include "CoTest.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` is true or 5 s pass.
bool spinUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 5000);
}

template<typename E>
QCoro::Task<void> throwAfterSuspending(E error)
{
    co_await cancellableSleep(1ms, CancelToken());
    throw error;
}

} // namespace

class AsyncTest : public QObject
{
    Q_OBJECT

private slots:
    void sleepCompletesAfterItsDuration()
    {
        bool finished = false;
        QElapsedTimer clock;
        clock.start();
        auto handle = TaskHandle::start([&](CancelToken token) -> QCoro::Task<void> {
            co_await cancellableSleep(50ms, token);
            finished = true;
        });
        QVERIFY(spinUntil([&] { return !handle.isRunning(); }));
        QVERIFY(finished);
        QVERIFY(clock.elapsed() >= 45);
    }

    void cancelCutsSleepShortWithCancellation()
    {
        bool sawCancellation = false;
        bool reachedEnd = false;
        CancelToken token;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                co_await cancellableSleep(std::chrono::hours(1), token);
                reachedEnd = true;
            } catch (const CancelledError &) {
                sawCancellation = true;
            }
        };
        auto task = body();
        QTimer::singleShot(10ms, [&] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(spinUntil([&] { return sawCancellation || reachedEnd; }));
        QVERIFY(sawCancellation);
        QVERIFY(!reachedEnd);
        QVERIFY2(clock.elapsed() < 2000, "the sleep must end when cancelled, not after its duration");
    }

    void sleepOnCancelledTokenFailsWithoutWaiting()
    {
        CancelToken token;
        token.cancel();
        bool cancelled = false;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                co_await cancellableSleep(std::chrono::hours(1), token);
            } catch (const CancelledError &) {
                cancelled = true;
            }
        };
        auto task = body();
        QVERIFY(task.isReady());
        QVERIFY(cancelled);
    }

    void longSleepDoesNotEndEarly_data()
    {
        QTest::addColumn<qint64>("milliseconds");

        // Timers count in a 32-bit int of milliseconds: these would wrap around to 704 ms, or
        // be refused (and then never end).
        QTest::newRow("just past 32 bits") << qint64(4294968000);
        QTest::newRow("past 31 bits") << qint64(3000000000);
        QTest::newRow("a thousand years") << qint64(1000) * 3600 * 24 * 365 * 1000;
        QTest::newRow("longest") << std::numeric_limits<qint64>::max();
    }

    void longSleepDoesNotEndEarly()
    {
        QFETCH(qint64, milliseconds);
        bool ended = false;
        bool cancelled = false;
        CancelToken token;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                co_await cancellableSleep(std::chrono::milliseconds(milliseconds), token);
                ended = true;
            } catch (const CancelledError &) {
                cancelled = true;
            }
        };
        auto task = body();
        QTest::qWait(1500);
        QVERIFY2(!ended, "a long sleep ended early");
        // Still a live wait: cancelling ends it.
        token.cancel();
        QVERIFY(spinUntil([&] { return cancelled || ended; }));
        QVERIFY(cancelled);
    }

    void sleepLongerThanOneTimerChainsTimers()
    {
        // Timers of at most 20 ms each, towards one deadline: the sleep ends, and not before it.
        bool finished = false;
        QElapsedTimer clock;
        clock.start();
        auto handle = TaskHandle::start([&](CancelToken token) -> QCoro::Task<void> {
            co_await cancellableSleep(150ms, token, 20ms);
            finished = true;
        });
        QVERIFY(spinUntil([&] { return !handle.isRunning(); }));
        QVERIFY(finished);
        QVERIFY(clock.elapsed() >= 150);
    }

    void cancelReachesAChainedSleep()
    {
        bool cancelled = false;
        CancelToken token;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                co_await cancellableSleep(std::chrono::hours(1), token, 10ms);
            } catch (const CancelledError &) {
                cancelled = true;
            }
        };
        auto task = body();
        QTest::qWait(50); // several timers of the chain have come and gone
        QVERIFY(!cancelled);
        token.cancel();
        QVERIFY(spinUntil([&] { return cancelled; }));
    }

    void cancelDoesNotResumeInsideTheCaller()
    {
        // The woken task runs from the event loop, after the code that cancelled it.
        QStringList order;
        auto handle = TaskHandle::start([&](CancelToken token) -> QCoro::Task<void> {
            try {
                co_await cancellableSleep(std::chrono::hours(1), token);
            } catch (const CancelledError &) {
                order << QStringLiteral("task woke");
                throw;
            }
        });
        handle.cancel();
        order << QStringLiteral("canceller went on");
        QVERIFY(spinUntil([&] { return !handle.isRunning(); }));
        QCOMPARE(order, (QStringList{QStringLiteral("canceller went on"), QStringLiteral("task woke")}));
    }

    void cancelledTaskNeverRunsLaterSteps()
    {
        int steps = 0;
        auto handle = TaskHandle::start([&](CancelToken token) -> QCoro::Task<void> {
            for (int i = 0; i < 100; ++i) {
                co_await cancellableSleep(5ms, token);
                ++steps;
            }
        });
        QVERIFY(spinUntil([&] { return steps >= 2; }));
        handle.cancel();
        const int stepsAtCancel = steps;
        QVERIFY(spinUntil([&] { return !handle.isRunning(); }));
        QTest::qWait(50);
        QCOMPARE(steps, stepsAtCancel);
        QVERIFY(handle.isCancelled());
    }

    void taskErrorsReachTheHandler()
    {
        QString caught;
        auto handle = TaskHandle::start(
            [](CancelToken) -> QCoro::Task<void> { co_await throwAfterSuspending(DecodingError(QStringLiteral("bad date x"))); },
            [&](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const DecodingError &decoding) {
                    caught = decoding.debugDescription();
                }
            });
        QVERIFY(spinUntil([&] { return !handle.isRunning(); }));
        QCOMPARE(caught, QStringLiteral("bad date x"));
    }

    void errorTypesCrossCoAwaitIntact()
    {
        // Each type is caught by its own class with its payload unchanged.
        bool done = false;
        auto check = [&]() -> QCoro::Task<void> {
            try {
                co_await throwAfterSuspending(NetworkError(NetworkError::Code::timedOut));
                CO_FAIL("no error");
            } catch (const NetworkError &e) {
                CO_COMPARE(e.code(), NetworkError::Code::timedOut);
                CO_VERIFY(e.isUnreachable());
            }
            try {
                co_await throwAfterSuspending(TunnelError(TunnelError::Domain::systemExtension, QStringLiteral("denied")));
                CO_FAIL("no error");
            } catch (const TunnelError &e) {
                CO_COMPARE(e.domain(), TunnelError::Domain::systemExtension);
                CO_COMPARE(e.description(), QStringLiteral("denied"));
            }
            try {
                co_await throwAfterSuspending(CancelledError());
                CO_FAIL("no error");
            } catch (const NetworkError &) {
                CO_FAIL("cancellation caught as a network error");
            } catch (const CancelledError &) {
            }
            try {
                co_await throwAfterSuspending(DecodingError(QStringLiteral("missing key")));
                CO_FAIL("no error");
            } catch (const AppError &e) {
                CO_VERIFY(dynamic_cast<const DecodingError *>(&e));
                CO_COMPARE(QString::fromUtf8(e.what()), e.description());
            }
            done = true;
        };
        auto task = check();
        QVERIFY(spinUntil([&] { return done; }));
    }

    void unreachableCodes_data()
    {
        QTest::addColumn<NetworkError::Code>("code");
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("not connected") << NetworkError::Code::notConnected << true;
        QTest::newRow("cannot find host") << NetworkError::Code::cannotFindHost << true;
        QTest::newRow("cannot connect") << NetworkError::Code::cannotConnect << true;
        QTest::newRow("timed out") << NetworkError::Code::timedOut << true;
        QTest::newRow("connection lost") << NetworkError::Code::connectionLost << true;
        QTest::newRow("bad URL") << NetworkError::Code::badURL << false;
        QTest::newRow("bad server response") << NetworkError::Code::badServerResponse << false;
        QTest::newRow("cancelled") << NetworkError::Code::cancelled << false;
        QTest::newRow("other") << NetworkError::Code::other << false;
    }

    void unreachableCodes()
    {
        QFETCH(NetworkError::Code, code);
        QFETCH(bool, unreachable);
        QCOMPARE(NetworkError(code).isUnreachable(), unreachable);
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "tst_async.moc"
