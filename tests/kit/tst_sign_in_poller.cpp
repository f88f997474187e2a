#include "async/Errors.h"
#include "async/Sleep.h"
#include "panel/NetworkTransport.h"
#include "panel/PanelClient.h"
#include "panel/PanelProblem.h"
#include "panel/SignInPoller.h"

#include "PanelSim.h"

#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The poller's effects, recorded: every wait it asks for (never actually waited), a clock that
// stands still unless a wait moves it, and an action that runs after a given wait.
struct Script
{
    QList<double> waits;
    QDateTime clock = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    bool clockMovesWithWaits = false;
    // Runs after the wait with this 1-based number (before the next request).
    QHash<int, std::function<void()>> afterWait;

    SignInPoller::Sleep sleep()
    {
        return [this](double seconds) -> QCoro::Task<void> {
            waits.append(seconds);
            if (clockMovesWithWaits)
                clock = clock.addMSecs(qint64(seconds * 1000));
            if (const auto action = afterWait.value(waits.size()))
                action();
            co_return;
        };
    }
    SignInPoller::Now now()
    {
        return [this] { return clock; };
    }
};

} // namespace

Q_DECLARE_METATYPE(SignInOutcome::Kind)

class SignInPollerTest : public QObject
{
    Q_OBJECT

    PanelSim sim;

    PanelClient client() const { return PanelClient(sim.baseURL(), std::make_shared<NetworkTransport>()); }

    SignInStart startSignIn()
    {
        return awaitRethrowing(client().startSignIn(
            DeviceInfo(QStringLiteral("workstation"), QStringLiteral("linux"), QStringLiteral("1.0"))));
    }

    SignInPoller::Poll poll() const
    {
        const PanelClient panel = client();
        return [panel](QString deviceCode) { return panel.pollToken(std::move(deviceCode)); };
    }

    // A start whose expiry lies far after the script's clock, so only the Panel ends it.
    SignInStart startWithoutClockExpiry()
    {
        SignInStart start = startSignIn();
        start.expiresAt.reset();
        return start;
    }

private slots:
    void initTestCase() { QVERIFY2(sim.start(), qPrintable(sim.errorString())); }
    void init() { QVERIFY(sim.reset()); }

    void pendingThenSlowDownThenApproved()
    {
        const SignInStart start = startWithoutClockExpiry();
        QCOMPARE(start.interval, 5);
        Script script;
        // Poll 1 pending; polls 2 and 3 slow down; poll 4 pending; then approved before poll 5.
        script.afterWait[2] = [&] { QVERIFY(sim.slowDown(2)); };
        script.afterWait[5] = [&] { QVERIFY(sim.approve(start.userCode)); };
        const SignInOutcome outcome =
            awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));

        QCOMPARE(outcome.kind(), SignInOutcome::Kind::approved);
        QVERIFY(outcome.credentials());
        QVERIFY(!outcome.credentials()->deviceToken.isEmpty());
        QCOMPARE(script.waits, (QList<double>{5, 5, 10, 15, 15}));
        QCOMPARE(sim.requestCount("token"), 5);
    }

    void firstWait_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<double>("firstWait");

        QTest::newRow("zero") << 0 << 5.0;
        QTest::newRow("negative") << -3 << 5.0;
        QTest::newRow("one") << 1 << 1.0;
        QTest::newRow("seven") << 7 << 7.0;
    }

    void firstWait()
    {
        QFETCH(int, interval);
        QFETCH(double, firstWait);
        QVERIFY(sim.configure(interval, std::nullopt));
        const SignInStart start = startWithoutClockExpiry();
        QCOMPARE(start.interval, interval);
        Script script;
        script.afterWait[1] = [&] { QVERIFY(sim.approve(start.userCode)); };
        const SignInOutcome outcome = awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
        QCOMPARE(outcome.kind(), SignInOutcome::Kind::approved);
        QCOMPARE(script.waits, QList<double>{firstWait});
    }

    void endedByThePanel_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<SignInOutcome::Kind>("kind");

        QTest::newRow("denied") << "deny" << SignInOutcome::Kind::denied;
        QTest::newRow("expired by the Panel") << "expire" << SignInOutcome::Kind::expired;
    }

    void endedByThePanel()
    {
        QFETCH(QString, decision);
        QFETCH(SignInOutcome::Kind, kind);
        const SignInStart start = startWithoutClockExpiry();
        Script script;
        script.afterWait[2] = [&] {
            QVERIFY(decision == u"deny" ? sim.deny(start.userCode) : sim.expire(start.userCode));
        };
        const SignInOutcome outcome = awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
        QCOMPARE(outcome.kind(), kind);
        QVERIFY(!outcome.credentials());
        QCOMPARE(sim.requestCount("token"), 2);
    }

    void expiredByTheClock_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<int>("waits");

        // Already past, or exactly now: expired before any wait or request.
        QTest::newRow("past") << qint64(-60) << 0;
        QTest::newRow("exactly now") << qint64(0) << 0;
        // Runs out during the second wait: expired after it, without a further request.
        QTest::newRow("during a wait") << qint64(8) << 2;
    }

    void expiredByTheClock()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(int, waits);
        SignInStart start = startSignIn();
        Script script;
        script.clockMovesWithWaits = true;
        start.expiresAt = script.clock.addSecs(secondsLeft);
        const SignInOutcome outcome = awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
        QCOMPARE(outcome, SignInOutcome::expired());
        QCOMPARE(script.waits.size(), waits);
        QCOMPARE(sim.requestCount("token"), std::max(0, waits - 1));
    }

    void otherProblemsEndTheRun_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        QTest::newRow("503, empty body") << 503 << QByteArray() << "Brellow answered 503.";
        QTest::newRow("Panel's own code") << 403 << QByteArray("{\"code\":\"device_limit\",\"title\":\"Too many\",\"detail\":\"Remove a device first.\"}")
                                          << "Remove a device first.";
    }

    void otherProblemsEndTheRun()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const SignInStart start = startWithoutClockExpiry();
        QVERIFY(sim.forceAnswer("token", status, body));
        Script script;
        try {
            awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
            QFAIL("the run ended without the Panel's problem");
        } catch (const PanelProblem &problem) {
            QCOMPARE(problem, PanelProblem::from(body, status));
            QCOMPARE(problem.description(), text);
        }
        QCOMPARE(sim.requestCount("token"), 1);
    }

    void transientFailuresAreIgnored_data()
    {
        QTest::addColumn<QString>("fault");

        QTest::newRow("dropped connections") << "drop";
        QTest::newRow("undecodable success") << "garbage";
    }

    void transientFailuresAreIgnored()
    {
        QFETCH(QString, fault);
        const SignInStart start = startWithoutClockExpiry();
        QVERIFY(sim.approve(start.userCode));
        // The HTTP stack itself resends a request once after a connection drops before any
        // answer; three drops in a row are sure to reach the poller.
        QVERIFY(fault == u"drop" ? sim.drop("token", 3) : sim.forceAnswer("token", 200, "{\"device_id\":1}"));
        Script script;
        const SignInOutcome outcome = awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
        QCOMPARE(outcome.kind(), SignInOutcome::Kind::approved);
        QVERIFY(script.waits.size() >= 2);
        QCOMPARE(script.waits.first(), 5.0);
        QCOMPARE(script.waits.last(), 5.0);
    }

    void cancelledDuringAWaitSendsNothingMore()
    {
        const SignInStart start = startWithoutClockExpiry();
        CancelToken token;
        int waits = 0;
        // The real cancellable sleep; the token is cancelled during the second wait.
        const SignInPoller::Sleep realSleep = SignInPoller::taskSleep(token);
        auto sleep = [&](double) -> QCoro::Task<void> {
            if (++waits == 2)
                QTimer::singleShot(20, [token] { token.cancel(); });
            return realSleep(0.2);
        };
        QVERIFY_THROWS_EXCEPTION(CancelledError,
                                 awaitRethrowing(SignInPoller::wait(start, poll(), sleep, SignInPoller::systemNow, token)));
        QCOMPARE(waits, 2);
        QTest::qWait(300);
        QCOMPARE(sim.requestCount("token"), 1);
    }

    void cancelledDuringARequestSendsNothingMore()
    {
        const SignInStart start = startWithoutClockExpiry();
        QVERIFY(sim.delay("token", 1500));
        CancelToken token;
        const PanelClient panel = client();
        auto cancellablePoll = [panel, token](QString deviceCode) { return panel.pollToken(deviceCode, token); };
        Script script;
        QTimer::singleShot(300, [token] { token.cancel(); });
        QVERIFY_THROWS_EXCEPTION(
            CancelledError, awaitRethrowing(SignInPoller::wait(start, cancellablePoll, script.sleep(), script.now(), token)));
        QCOMPARE(script.waits.size(), 1);
        QTest::qWait(300);
        QCOMPARE(sim.requestCount("token"), 1);
    }

    void cancelledWhileTheWaitEndsSendsNothing()
    {
        // A wait that does not notice the cancellation still ends the run before the request.
        const SignInStart start = startWithoutClockExpiry();
        CancelToken token;
        Script script;
        script.afterWait[1] = [token] { token.cancel(); };
        QVERIFY_THROWS_EXCEPTION(
            CancelledError, awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now(), token)));
        QCOMPARE(sim.requestCount("token"), 0);
    }
};

QTEST_GUILESS_MAIN(SignInPollerTest)
#include "tst_sign_in_poller.moc"
