// The engine's requests to the Panel's coordinator, against panel-sim: a first registration with
// the auth key and a map with the device token; a redirect is not followed, a refusal and a dead
// connection are failures with a sentence, a slow Panel is bounded, and no credential goes to a
// Panel over plain http outside this computer and its LAN.
#include "CoordinatorClient.h"
#include "NetworkMap.h"
#include "PanelSim.h"
#include "WireGuardKey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace {

struct Credentials
{
    QString deviceToken;
    QString authKey;
};

QJsonObject registration(char keyFill)
{
    return {{"public_key", WireGuardKey::toBase64(QByteArray(32, keyFill))},
            {"endpoints", QJsonArray{"10.99.0.2:51820"}},
            {"name", "desk"},
            {"os", "linux"}};
}

} // namespace

class CoordinatorClientTest : public QObject
{
    Q_OBJECT

    PanelSim sim;
    QNetworkAccessManager network;
    CoordinatorClient client{&network};

    // A device signed in and approved at the sim, through the sign-in API.
    Credentials enroll()
    {
        QNetworkRequest request(sim.url("/api/v1/device-sign-ins"));
        request.setRawHeader("Accept", "application/json");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *start = network.post(request, R"({"name":"desk","os":"linux","app_version":"1"})");
        if (!QTest::qWaitFor([start] { return start->isFinished(); }, 5000))
            return {};
        const QJsonObject signIn = QJsonDocument::fromJson(start->readAll()).object();
        start->deleteLater();
        if (!sim.approve(signIn.value("user_code").toString()))
            return {};
        request.setUrl(sim.url("/api/v1/device-sign-ins/token"));
        QNetworkReply *token = network.post(request, QJsonDocument(QJsonObject{{"device_code", signIn.value("device_code")}}).toJson());
        if (!QTest::qWaitFor([token] { return token->isFinished(); }, 5000))
            return {};
        const QJsonObject credentials = QJsonDocument::fromJson(token->readAll()).object();
        token->deleteLater();
        return {credentials.value("device_token").toString(), credentials.value("auth_key").toString()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QVERIFY(sim.setPacing(false));
    }

    void registersThenFollowsTheMap()
    {
        const Credentials device = enroll();
        QVERIFY(!device.authKey.isEmpty());
        const auto first = TestSupport::await(client.registerDevice(sim.baseURL(), device.authKey, registration('r')));
        QVERIFY2(first.ok(), qPrintable(first.problem));
        QString problem;
        const auto map = NetworkMap::fromJson(first.body, &problem);
        QVERIFY2(map, qPrintable(problem));
        QCOMPARE(map->self.publicKey, QByteArray(32, 'r'));

        const auto polled = TestSupport::await(client.fetchMap(sim.baseURL(), device.deviceToken));
        QVERIFY2(polled.ok(), qPrintable(polled.problem));
        QCOMPARE(NetworkMap::fromJson(polled.body, &problem)->address, map->address);

        // The auth key is spent: a second registration with it is refused, with the Panel's words.
        const auto again = TestSupport::await(client.registerDevice(sim.baseURL(), device.authKey, registration('r')));
        QCOMPARE(again.status, 401);
        QVERIFY2(again.problem.contains("auth key"), qPrintable(again.problem));

        QCOMPARE(TestSupport::await(client.removeDevice(sim.baseURL(), device.deviceToken)).status, 204);
        QCOMPARE(TestSupport::await(client.fetchMap(sim.baseURL(), device.deviceToken)).status, 401);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words");
        QTest::newRow("redirect") << "redirect" << 307 << "not followed";
        QTest::newRow("refusal") << "refuse" << 503 << "Try later.";
        QTest::newRow("dropped") << "drop" << 0 << "cannot reach";
    }

    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, words);
        const Credentials device = enroll();
        static char keyFill = 'a'; // one key per device: the Network refuses a key twice
        QVERIFY(TestSupport::await(client.registerDevice(sim.baseURL(), device.authKey, registration(keyFill++))).ok());
        const int before = sim.requestCount("map");
        if (fault == u"redirect")
            QVERIFY(sim.redirect("map", 307, sim.url("/api/v1/engine/map")));
        else if (fault == u"refuse")
            QVERIFY(sim.forceAnswer("map", 503, R"({"code":"unavailable","title":"Down","detail":"Try later."})"));
        else
            QVERIFY(sim.drop("map", 2)); // Qt sends a GET once more when a kept-alive connection dies
        const auto answer = TestSupport::await(client.fetchMap(sim.baseURL(), device.deviceToken));
        QCOMPARE(answer.status, status);
        QVERIFY(!answer.ok());
        QVERIFY2(answer.problem.contains(words), qPrintable(answer.problem));
        // A redirect is not followed, not even to the same place; a refusal is not retried.
        if (fault != u"drop")
            QCOMPARE(sim.requestCount("map"), before + 1);
    }

    void onlySafePanelsGetCredentials_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https anywhere") << "https://panel.example.net" << true;
        QTest::newRow("http on this computer") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http on the LAN") << "http://10.99.0.1:8080" << true;
        QTest::newRow("http on 192.168") << "http://192.168.1.4" << true;
        QTest::newRow("http on the internet") << "http://panel.example.net" << false;
        QTest::newRow("http to a public address") << "http://8.8.8.8" << false;
        QTest::newRow("with user info") << "https://user:pw@panel.example.net" << false;
        QTest::newRow("ftp") << "ftp://10.0.0.1" << false;
    }

    void onlySafePanelsGetCredentials()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(CoordinatorClient::isAllowed(QUrl(url)), allowed);
        if (!allowed) {
            const auto answer = TestSupport::await(client.fetchMap(QUrl(url), "secret-token"));
            QCOMPARE(answer.status, 0);
            QVERIFY(!answer.problem.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(CoordinatorClientTest)
#include "tst_coordinator_client.moc"
