#include "async/Errors.h"
#include "accounts/AccountError.h"
#include "async/Sleep.h"
#include "panel/NetworkTransport.h"
#include "panel/PanelClient.h"
#include "panel/PanelProblem.h"
#include "panel/SignInPoller.h"

#include "PanelSim.h"

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

// The poller's effects, recorded: every wait it asks for (never actually waited), a clock that
// stands still unless a wait moves it, and an action that runs after a given wait. A run that
// asks for more than 50 waits is stopped with an error, so that a poller that never ends fails
// the test instead of hanging it.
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
            if (waits.size() >= 50)
                throw std::runtime_error("the run went on for 50 waits");
            waits.append(seconds);
            if (clockMovesWithWaits)
                clock = clock.addMSecs(qint64(std::min(seconds, 1e12) * 1000)); // at most 31 years a wait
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

// The outcome of `run`, or nothing (with the failure reported) when it ended with an error.
std::optional<SignInOutcome> outcomeOf(QCoro::Task<SignInOutcome> &&run)
{
    try {
        return awaitRethrowing(std::move(run));
    } catch (const std::exception &error) {
        QTest::qFail(qPrintable(QStringLiteral("the run failed: ") + QString::fromUtf8(error.what())), __FILE__, __LINE__);
    }
    return std::nullopt;
}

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
    // The scripted waits do not really wait, so the Panel's own pacing is off unless a test
    // waits for real.
    void init() { QVERIFY(sim.reset() && sim.setPacing(false)); }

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
        // A redirect is an answer like any other, with or without "Location" (none here).
        QTest::newRow("302 without Location") << 302 << QByteArray() << "Brellow answered 302.";
        QTest::newRow("307 with a problem body") << 307 << QByteArray("{\"code\":\"moved\",\"title\":\"Moved\"}") << "Moved";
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
        } catch (const std::exception &error) {
            QFAIL(qPrintable(QStringLiteral("the run ended otherwise: ") + QString::fromUtf8(error.what())));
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
        // Two polls in a row lose their connection before any answer (nothing sends them again).
        QVERIFY(fault == u"drop" ? sim.drop("token", 2) : sim.forceAnswer("token", 200, "{\"device_id\":1}"));
        Script script;
        const SignInOutcome outcome = awaitRethrowing(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
        QCOMPARE(outcome.kind(), SignInOutcome::Kind::approved);
        QVERIFY(script.waits.size() >= 2);
        QCOMPARE(script.waits.first(), 5.0);
        QCOMPARE(script.waits.last(), 5.0);
    }

    void failuresOutsideTheTransientRuleEndTheRun_data()
    {
        QTest::addColumn<QString>("failure");

        // The request can never be made: trying again cannot help.
        QTest::newRow("bad URL") << "badURL";
        QTest::newRow("cannot create file") << "cannotCreateFile";
        // Not a failure of the request at all.
        QTest::newRow("another kind of error") << "account";
    }

    void failuresOutsideTheTransientRuleEndTheRun()
    {
        QFETCH(QString, failure);
        SignInStart start = startWithoutClockExpiry();
        int polls = 0;
        // Fails once, then would approve: a run that took the failure as transient ends approved.
        const SignInPoller::Poll poll = [&](QString) -> QCoro::Task<DeviceCredentials> {
            if (++polls == 1) {
                if (failure == u"badURL")
                    throw NetworkError(NetworkError::Code::badURL);
                if (failure == u"cannotCreateFile")
                    throw NetworkError(NetworkError::Code::cannotCreateFile);
                throw AccountError::badID();
            }
            co_return DeviceCredentials{QStringLiteral("d"), QStringLiteral("https://c.example"), QStringLiteral("k"),
                                        QStringLiteral("t"), std::nullopt};
        };
        Script script;
        bool endedWithIt = false;
        try {
            awaitRethrowing(SignInPoller::wait(start, poll, script.sleep(), script.now()));
        } catch (const NetworkError &error) {
            endedWithIt = failure != u"account"
                && error.code() == (failure == u"badURL" ? NetworkError::Code::badURL : NetworkError::Code::cannotCreateFile);
        } catch (const AccountError &) {
            endedWithIt = failure == u"account";
        } catch (const std::exception &) {
        }
        QVERIFY2(endedWithIt, "the run did not end with the failure");
        QCOMPARE(polls, 1);
    }

    void intervalBeyondTheExpiryWaitsOnlyUntilIt_data()
    {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<qint64>("secondsLeft");

        QTest::newRow("ten seconds, three left") << qint64(10) << qint64(3);
        QTest::newRow("just past 32 bits of milliseconds") << qint64(4294968) << qint64(3);
        QTest::newRow("past 31 bits of milliseconds") << qint64(3000000) << qint64(3);
        QTest::newRow("largest interval") << std::numeric_limits<qint64>::max() << qint64(600);
    }

    void intervalBeyondTheExpiryWaitsOnlyUntilIt()
    {
        QFETCH(qint64, interval);
        QFETCH(qint64, secondsLeft);
        SignInStart start = startSignIn();
        Script script;
        script.clockMovesWithWaits = true;
        start.interval = interval;
        start.expiresAt = script.clock.addSecs(secondsLeft);
        const auto outcome = outcomeOf(SignInPoller::wait(start, poll(), script.sleep(), script.now()));
        QCOMPARE(outcome, std::optional(SignInOutcome::expired()));
        QCOMPARE(script.waits, QList<double>{double(secondsLeft)});
        QCOMPARE(sim.requestCount("token"), 0);
    }

    void hugeIntervalWithRealTimersEndsAtTheExpiry_data()
    {
        QTest::addColumn<int>("interval");

        // A timer of 4294968000 ms in 32 bits fires after 704 ms; one of 3000000000 ms does not
        // start at all.
        QTest::newRow("just past 32 bits of milliseconds") << 4294968;
        QTest::newRow("past 31 bits of milliseconds") << 3000000;
    }

    void hugeIntervalWithRealTimersEndsAtTheExpiry()
    {
        QFETCH(int, interval);
        QVERIFY(sim.setPacing(true));
        QVERIFY(sim.configure(interval, 2));
        const SignInStart start = startSignIn();
        QCOMPARE(start.interval, interval);
        QVERIFY(start.expiresAt);
        CancelToken token;
        // Bounds the test: a run still waiting by then has missed the expiry by far.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [token] { token.cancel(); });
        bound.start(20000);
        const PanelClient panel = client();
        const SignInPoller::Poll cancellablePoll = [panel, token](QString code) { return panel.pollToken(code, token); };
        const auto outcome = outcomeOf(
            SignInPoller::wait(start, cancellablePoll, SignInPoller::taskSleep(token), SignInPoller::systemNow, token));
        QCOMPARE(outcome, std::optional(SignInOutcome::expired()));
        QVERIFY(SignInPoller::systemNow() >= *start.expiresAt);
        QCOMPARE(sim.requestCount("token"), 0);
    }

    void realWaitsKeepThePanelsPace()
    {
        // The Panel slows down a sign-in polled sooner than its interval after the previous
        // answer; the poller's real waits never are.
        QVERIFY(sim.setPacing(true));
        QVERIFY(sim.configure(1, 600));
        const SignInStart start = startSignIn();
        CancelToken token;
        QTimer::singleShot(2500, [&] { sim.approve(start.userCode); });
        const PanelClient panel = client();
        const SignInPoller::Poll cancellablePoll = [panel, token](QString code) { return panel.pollToken(code, token); };
        const auto outcome = outcomeOf(
            SignInPoller::wait(start, cancellablePoll, SignInPoller::taskSleep(token), SignInPoller::systemNow, token));
        QVERIFY(outcome);
        QCOMPARE(outcome->kind(), SignInOutcome::Kind::approved);
        const auto record = sim.signIn(start.userCode);
        QVERIFY(record);
        QVERIFY(record->value("polls").toInt() >= 2);
        QCOMPARE(record->value("slow_downs").toInt(), 0);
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
