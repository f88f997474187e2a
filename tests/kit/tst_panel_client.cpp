#include "async/Errors.h"
#include "panel/NetworkTransport.h"
#include "panel/PanelClient.h"
#include "panel/PanelProblem.h"

#include "PanelSim.h"
#include "RecordingListener.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

const QString digest = QStringLiteral("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");

DeviceInfo fullDevice()
{
    return DeviceInfo(QStringLiteral("workstation"), QStringLiteral("linux"), QStringLiteral("1.0"), QStringLiteral("acme"),
                      QStringLiteral("6.1"), LoopbackOffer{40123, digest});
}

DeviceInfo bareDevice()
{
    return DeviceInfo(QStringLiteral("workstation"), QStringLiteral("linux"), QStringLiteral("1.0"));
}

// The problem `task` fails with, or nothing when it does not fail with one.
template<typename T>
std::optional<PanelProblem> problemOf(QCoro::Task<T> &&task)
{
    try {
        awaitRethrowing(std::move(task));
    } catch (const PanelProblem &problem) {
        return problem;
    }
    return std::nullopt;
}

} // namespace

class PanelClientTest : public QObject
{
    Q_OBJECT

    PanelSim sim;

    PanelClient client() const { return PanelClient(sim.baseURL(), std::make_shared<NetworkTransport>()); }

    // The credentials of a sign-in approved before its first poll.
    DeviceCredentials approvedCredentials()
    {
        const SignInStart start = awaitRethrowing(client().startSignIn(bareDevice()));
        if (!sim.approve(start.userCode))
            return {};
        return awaitRethrowing(client().pollToken(start.deviceCode));
    }

private slots:
    void initTestCase() { QVERIFY2(sim.start(), qPrintable(sim.errorString())); }
    void init() { QVERIFY(sim.reset()); }

    void startSendsTheDeviceAndDecodesTheStart()
    {
        const SignInStart start = awaitRethrowing(client().startSignIn(fullDevice()));
        QVERIFY(!start.deviceCode.isEmpty());
        QCOMPARE(start.interval, 5);
        QVERIFY(start.expiresAt);
        QVERIFY(*start.expiresAt > QDateTime::currentDateTimeUtc());
        // The sim's pages are on another origin of 127.0.0.1, over http, which the browser may open.
        const QString page = sim.pageURL().toString() + QStringLiteral("/device");
        QCOMPARE(start.verificationURL, page);
        QCOMPARE(start.link(), std::optional(QUrl(page + "?user_code=" + start.userCode)));
        QVERIFY(start.prefilled());

        const auto recorded = sim.signIn(start.userCode);
        QVERIFY(recorded);
        QCOMPARE(recorded->value("name").toString(), QStringLiteral("workstation"));
        QCOMPARE(recorded->value("os").toString(), QStringLiteral("linux"));
        QCOMPARE(recorded->value("os_version").toString(), QStringLiteral("6.1"));
        QCOMPARE(recorded->value("client").toString(), QStringLiteral("acme"));
        QCOMPARE(recorded->value("has_loopback").toBool(), true);
        QCOMPARE(sim.requestCount("start"), 1);
    }

    void olderPanelGetsOneLegacyRetry()
    {
        QVERIFY(sim.setOlderPanel(true));
        const SignInStart start = awaitRethrowing(client().startSignIn(fullDevice()));
        QCOMPARE(sim.requestCount("start"), 2);
        const auto recorded = sim.signIn(start.userCode);
        QVERIFY(recorded);
        QVERIFY(!recorded->contains("os_version"));
        QCOMPARE(recorded->value("has_loopback").toBool(), false);
        QCOMPARE(recorded->value("client").toString(), QStringLiteral("acme"));
    }

    void noRetryOutsideTheStatedRefusal_data()
    {
        QTest::addColumn<bool>("newerMembers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");

        const QByteArray unknownField = json("{'code':'invalid_request','detail':'unknown field \\'loopback\\''}");
        QTest::newRow("refusal, device without newer members") << false << 400 << unknownField << 1;
        QTest::newRow("422 with the text") << true << 422 << unknownField << 1;
        QTest::newRow("400 without the text") << true << 400 << json("{'code':'invalid_request','detail':'name too long'}") << 1;
        QTest::newRow("400, text in the title only") << true << 400 << json("{'title':'unknown field','code':'x'}") << 1;
        QTest::newRow("400, other case") << true << 400 << json("{'detail':'Unknown Field os_version'}") << 1;
        // The retry happens once: a second refusal is the answer.
        QTest::newRow("refused twice") << true << 400 << unknownField << 2;
    }

    void noRetryOutsideTheStatedRefusal()
    {
        QFETCH(bool, newerMembers);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QVERIFY(sim.forceAnswer("start", status, body, 5));
        const auto problem = problemOf(client().startSignIn(newerMembers ? fullDevice() : bareDevice()));
        QVERIFY(problem);
        QCOMPARE(problem->status, status);
        QCOMPARE(problem->description(), PanelProblem::from(body, status).description());
        QCOMPARE(sim.requestCount("start"), requests);
    }

    void emptyServiceUnavailable()
    {
        QVERIFY(sim.forceAnswer("start", 503));
        const auto problem = problemOf(client().startSignIn(fullDevice()));
        QVERIFY(problem);
        QCOMPARE(*problem, PanelProblem(503, QStringLiteral("service_unavailable")));
        QCOMPARE(problem->description(), QStringLiteral("Brellow answered 503."));
    }

    void successWithAnUndecodableBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("debugDescription");

        QTest::newRow("bad date") << 201
                                  << json("{'device_code':'d','user_code':'U','verification_url':'https://p/device','interval':5,'expires_at':'2030-01-01 00:00:00'}")
                                  << "bad date 2030-01-01 00:00:00";
        QTest::newRow("no interval") << 200 << json("{'device_code':'d','user_code':'U','verification_url':'https://p/device'}") << "interval";
        QTest::newRow("204 without a body") << 204 << QByteArray() << "JSON";
    }

    void successWithAnUndecodableBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, debugDescription);
        QVERIFY(sim.forceAnswer("start", status, body));
        try {
            awaitRethrowing(client().startSignIn(fullDevice()));
            QFAIL("decoded a reply that does not decode");
        } catch (const DecodingError &error) {
            QVERIFY2(error.debugDescription().contains(debugDescription), qPrintable(error.debugDescription()));
        }
        QCOMPARE(sim.requestCount("start"), 1);
    }

    void pollTokenAnswersWithTheStateOrCredentials()
    {
        // Polled straight after the start, which a real poller never does: no pacing here.
        QVERIFY(sim.setPacing(false));
        const SignInStart start = awaitRethrowing(client().startSignIn(bareDevice()));
        const auto pending = problemOf(client().pollToken(start.deviceCode));
        QVERIFY(pending);
        QCOMPARE(pending->code, QStringLiteral("authorization_pending"));
        QCOMPARE(pending->status, 400);

        QVERIFY(sim.approve(start.userCode));
        const DeviceCredentials credentials = awaitRethrowing(client().pollToken(start.deviceCode));
        QVERIFY(!credentials.deviceToken.isEmpty());
        QVERIFY(!credentials.authKey.isEmpty());
        QCOMPARE(credentials.panelURL, std::optional(sim.baseURL().toString()));
        QCOMPARE(sim.signIn(start.userCode)->value("device_id").toString(), credentials.deviceID);
    }

    void pollingSoonerThanTheIntervalIsSlowedDown()
    {
        // Straight after the start is sooner than the interval: the Panel says so on its own, and
        // asks for 5 seconds more from then on.
        const SignInStart start = awaitRethrowing(client().startSignIn(bareDevice()));
        QCOMPARE(start.interval, 5);
        const auto refused = problemOf(client().pollToken(start.deviceCode));
        QVERIFY(refused);
        QCOMPARE(refused->code, QStringLiteral("slow_down"));
        const auto record = sim.signIn(start.userCode);
        QVERIFY(record);
        QCOMPARE(record->value("interval").toInt(), 10);
        QCOMPARE(record->value("slow_downs").toInt(), 1);
    }

    void credentialsWithoutPanelURL()
    {
        const SignInStart start = awaitRethrowing(client().startSignIn(bareDevice()));
        QVERIFY(sim.approve(start.userCode, QJsonValue::Null));
        const DeviceCredentials credentials = awaitRethrowing(client().pollToken(start.deviceCode));
        QVERIFY(!credentials.panelURL);
    }

    void removeDeviceByItsToken()
    {
        const DeviceCredentials credentials = approvedCredentials();
        QVERIFY(!credentials.deviceToken.isEmpty());
        QCOMPARE(sim.network()->value("enrolled").toArray().size(), 1);

        awaitRethrowing(client().removeDevice(credentials.deviceToken));
        QCOMPARE(sim.network()->value("enrolled").toArray().size(), 0);

        // The token is gone now: a second removal is refused with the Panel's problem.
        const auto refused = problemOf(client().removeDevice(credentials.deviceToken));
        QVERIFY(refused);
        QCOMPARE(refused->status, 401);
        QCOMPARE(refused->code, QStringLiteral("unauthorized"));
        QCOMPARE(refused->description(), QStringLiteral("The device token is not known."));
    }

    void removalSuccessIgnoresTheBody()
    {
        QVERIFY(sim.forceAnswer("remove", 200, "not json at all"));
        awaitRethrowing(client().removeDevice(QStringLiteral("whatever")));
        QCOMPARE(sim.requestCount("remove"), 1);
    }

    void droppedRequestIsNotSentAgain_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("requests"); // of the endpoint, the dropped one included

        // Before the dropped one: a start and a poll for the credentials, then another start.
        QTest::newRow("start") << "start" << 3;
        QTest::newRow("token") << "token" << 2;
        QTest::newRow("remove") << "remove" << 1;
    }

    void droppedRequestIsNotSentAgain()
    {
        // The Panel received the request and then lost the connection: it may have acted on it
        // (created a device code, issued credentials, removed the device), so it must not come
        // a second time.
        QFETCH(QString, endpoint);
        QFETCH(int, requests);
        QVERIFY(sim.setPacing(false));
        const DeviceCredentials credentials = approvedCredentials();
        QVERIFY(!credentials.deviceToken.isEmpty());
        const SignInStart start = awaitRethrowing(client().startSignIn(bareDevice()));
        QVERIFY(sim.drop(endpoint));
        // Over a connection of its own, so that no earlier exchange on a shared one takes part.
        QNetworkAccessManager manager;
        const PanelClient fresh(sim.baseURL(), std::make_shared<NetworkTransport>(&manager));
        try {
            if (endpoint == u"start")
                awaitRethrowing(fresh.startSignIn(bareDevice()));
            else if (endpoint == u"token")
                awaitRethrowing(fresh.pollToken(start.deviceCode));
            else
                awaitRethrowing(fresh.removeDevice(credentials.deviceToken));
            QFAIL("a request whose connection was dropped succeeded");
        } catch (const NetworkError &error) {
            QCOMPARE(error.code(), NetworkError::Code::connectionLost);
        } catch (const std::exception &error) {
            QFAIL(qPrintable(QStringLiteral("it was answered after all: ") + QString::fromUtf8(error.what())));
        }
        QCOMPARE(sim.requestCount(endpoint), requests);
        QCOMPARE(sim.signIns().size(), 2);
        QCOMPARE(sim.network()->value("enrolled").toArray().size(), 1);
    }

    void redirectReachesNoOtherOrigin_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("status");

        for (const int status : {301, 302, 303, 307, 308}) {
            for (const char *endpoint : {"start", "token", "remove"})
                QTest::addRow("%s, %d", endpoint, status) << QString::fromLatin1(endpoint) << status;
        }
    }

    void redirectReachesNoOtherOrigin()
    {
        // A trusted Panel that redirects elsewhere must not hand the device code or the device
        // token to that origin: the redirect is the answer.
        QFETCH(QString, endpoint);
        QFETCH(int, status);
        RecordingListener elsewhere;
        const DeviceCredentials credentials = approvedCredentials();
        QVERIFY(!credentials.deviceToken.isEmpty());
        const SignInStart start = awaitRethrowing(client().startSignIn(fullDevice()));
        QVERIFY(sim.redirect(endpoint, status, elsewhere.url("/api/v1/elsewhere")));

        std::optional<PanelProblem> problem;
        if (endpoint == u"start")
            problem = problemOf(client().startSignIn(fullDevice()));
        else if (endpoint == u"token")
            problem = problemOf(client().pollToken(start.deviceCode));
        else
            problem = problemOf(client().removeDevice(credentials.deviceToken));
        QVERIFY(problem);
        QCOMPARE(problem->status, status);
        QCOMPARE(problem->code, QStringLiteral("moved"));
        // Give a request that went out anyway the time to arrive.
        QTest::qWait(200);
        QCOMPARE(elsewhere.connections(), 0);
        QVERIFY2(elsewhere.received().isEmpty(), elsewhere.received().constData());
    }

    void badPanelURLSendsNothing()
    {
        const PanelClient broken(QUrl(QStringLiteral("relative")), std::make_shared<NetworkTransport>());
        try {
            awaitRethrowing(broken.startSignIn(fullDevice()));
            QFAIL("a relative Panel URL was used");
        } catch (const NetworkError &error) {
            QCOMPARE(error.code(), NetworkError::Code::badURL);
        }
    }

    void taskOutlivesItsClient()
    {
        auto task = client().startSignIn(bareDevice()); // the client is gone at once
        const SignInStart start = awaitRethrowing(std::move(task));
        QVERIFY(sim.signIn(start.userCode));
    }
};

QTEST_GUILESS_MAIN(PanelClientTest)
#include "tst_panel_client.moc"
