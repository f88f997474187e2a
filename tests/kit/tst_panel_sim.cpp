// panel-sim refuses what a Panel refuses, so that the other tests can see a fault in the
// requests the client makes: requests are written byte for byte here, with exactly the
// headers each row names.
#include "PanelSim.h"
#include "RawHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

using RawAnswer = RawHttp::Answer;
using RawHttp::exchange;

const QByteArray accept = "Accept: application/json";
const QByteArray contentType = "Content-Type: application/json";
const QByteArray goodDevice = json("{'name':'workstation','os':'linux','app_version':'1.0'}");

} // namespace

class PanelSimTest : public QObject
{
    Q_OBJECT

    PanelSim sim;
    QString deviceToken;

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        // One enrolled device, whose token the removal rows use.
        const RawAnswer start = exchange(sim.baseURL(), "POST", "/api/v1/device-sign-ins", {accept, contentType}, goodDevice);
        QCOMPARE(start.status, 201);
        const QJsonObject signIn = QJsonDocument::fromJson(start.body).object();
        QVERIFY(sim.approve(signIn.value("user_code").toString()));
        const RawAnswer token = exchange(sim.baseURL(), "POST", "/api/v1/device-sign-ins/token", {accept, contentType},
                                         QJsonDocument(QJsonObject{{"device_code", signIn.value("device_code")}}).toJson());
        QCOMPARE(token.status, 200);
        deviceToken = QJsonDocument::fromJson(token.body).object().value("device_token").toString();
        QVERIFY(!deviceToken.isEmpty());
    }

    void requestForms_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // empty: a success

        const QByteArray start = "/api/v1/device-sign-ins";
        const QByteArray token = "/api/v1/device-sign-ins/token";
        const QByteArray remove = "/api/v1/engine/device";
        using H = QList<QByteArray>;

        QTest::newRow("start as sent by the app") << QByteArray("POST") << start << H{accept, contentType} << goodDevice << 201 << "";
        QTest::newRow("start without Accept") << QByteArray("POST") << start << H{contentType} << goodDevice << 406 << "not_acceptable";
        QTest::newRow("start accepting HTML only") << QByteArray("POST") << start << H{"Accept: text/html", contentType} << goodDevice << 406 << "not_acceptable";
        QTest::newRow("start refusing JSON by q=0") << QByteArray("POST") << start << H{"Accept: application/json;q=0", contentType} << goodDevice << 406 << "not_acceptable";
        QTest::newRow("start accepting anything") << QByteArray("POST") << start << H{"Accept: text/html, */*;q=0.1", contentType} << goodDevice << 201 << "";
        QTest::newRow("start without Content-Type") << QByteArray("POST") << start << H{accept} << goodDevice << 415 << "unsupported_media_type";
        QTest::newRow("start as text/plain") << QByteArray("POST") << start << H{accept, "Content-Type: text/plain"} << goodDevice << 415 << "unsupported_media_type";
        QTest::newRow("start in Latin-1") << QByteArray("POST") << start << H{accept, "Content-Type: application/json; charset=iso-8859-1"} << goodDevice << 415 << "unsupported_media_type";
        QTest::newRow("start in UTF-8, said so") << QByteArray("POST") << start << H{accept, "Content-Type: application/json; charset=UTF-8"} << goodDevice << 201 << "";
        QTest::newRow("start too large") << QByteArray("POST") << start << H{accept, contentType} << QByteArray(17 * 1024, ' ') + goodDevice << 413 << "content_too_large";
        QTest::newRow("start not UTF-8") << QByteArray("POST") << start << H{accept, contentType} << QByteArray("{\"name\":\"\xff\",\"os\":\"linux\",\"app_version\":\"1\"}") << 400 << "invalid_request";
        QTest::newRow("start not an object") << QByteArray("POST") << start << H{accept, contentType} << QByteArray("[]") << 400 << "invalid_request";

        auto device = [](const QByteArray &members) {
            return json("{'name':'workstation','os':'linux','app_version':'1.0',") + QByteArray(members).replace('\'', '"') + '}';
        };
        QTest::newRow("name of 64 characters") << QByteArray("POST") << start << H{accept, contentType}
                                               << json("{'os':'linux','app_version':'1','name':'") + QByteArray(64, 'n') + "\"}" << 400 << "invalid_request";
        // 63 characters as the user sees them, 126 UTF-16 units.
        QByteArray waves;
        for (int i = 0; i < 63; ++i)
            waves += "\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd"; // waving hand, medium skin tone
        QTest::newRow("name of 63 composed characters") << QByteArray("POST") << start << H{accept, contentType}
                                                        << json("{'os':'linux','app_version':'1','name':'") + waves + "\"}" << 201 << "";
        QTest::newRow("empty name") << QByteArray("POST") << start << H{accept, contentType} << json("{'name':'','os':'linux','app_version':'1'}") << 400 << "invalid_request";
        QTest::newRow("os in capitals") << QByteArray("POST") << start << H{accept, contentType} << json("{'name':'w','os':'Linux','app_version':'1'}") << 400 << "invalid_request";
        QTest::newRow("app version a number") << QByteArray("POST") << start << H{accept, contentType} << json("{'name':'w','os':'linux','app_version':1}") << 400 << "invalid_request";
        QTest::newRow("os version with patch") << QByteArray("POST") << start << H{accept, contentType} << device("'os_version':'6.1.2'") << 201 << "";
        QTest::newRow("os version with patch 0") << QByteArray("POST") << start << H{accept, contentType} << device("'os_version':'6.1.0'") << 400 << "invalid_request";
        QTest::newRow("os version of one number") << QByteArray("POST") << start << H{accept, contentType} << device("'os_version':'6'") << 400 << "invalid_request";
        QTest::newRow("client null") << QByteArray("POST") << start << H{accept, contentType} << device("'client':null") << 400 << "invalid_request";
        QTest::newRow("client empty") << QByteArray("POST") << start << H{accept, contentType} << device("'client':''") << 400 << "invalid_request";
        const QByteArray digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
        QTest::newRow("loopback offer") << QByteArray("POST") << start << H{accept, contentType}
                                        << device("'loopback':{'port':40123,'nonce_sha256':'" + digest + "'}") << 201 << "";
        QTest::newRow("loopback port 0") << QByteArray("POST") << start << H{accept, contentType}
                                         << device("'loopback':{'port':0,'nonce_sha256':'" + digest + "'}") << 400 << "invalid_request";
        QTest::newRow("loopback port not whole") << QByteArray("POST") << start << H{accept, contentType}
                                                 << device("'loopback':{'port':401.5,'nonce_sha256':'" + digest + "'}") << 400 << "invalid_request";
        QTest::newRow("loopback digest in capitals") << QByteArray("POST") << start << H{accept, contentType}
                                                     << device("'loopback':{'port':40123,'nonce_sha256':'" + digest.toUpper() + "'}") << 400 << "invalid_request";

        QTest::newRow("token without a code") << QByteArray("POST") << token << H{accept, contentType} << json("{}") << 400 << "invalid_request";
        QTest::newRow("token code a number") << QByteArray("POST") << token << H{accept, contentType} << json("{'device_code':7}") << 400 << "invalid_request";
        QTest::newRow("token without Accept") << QByteArray("POST") << token << H{contentType} << json("{'device_code':'x'}") << 406 << "not_acceptable";
        QTest::newRow("token unknown code") << QByteArray("POST") << token << H{accept, contentType} << json("{'device_code':'x'}") << 400 << "invalid_grant";

        QTest::newRow("removal without a token") << QByteArray("DELETE") << remove << H{accept} << QByteArray() << 401 << "unauthorized";
        QTest::newRow("removal with Basic") << QByteArray("DELETE") << remove << H{accept, "Authorization: Basic dTpw"} << QByteArray() << 400 << "invalid_request";
        QTest::newRow("removal with two spaces") << QByteArray("DELETE") << remove << H{accept, "Authorization: Bearer  abc"} << QByteArray() << 400 << "invalid_request";
        QTest::newRow("removal with a body") << QByteArray("DELETE") << remove << H{accept, "Authorization: Bearer abc"} << json("{}") << 400 << "invalid_request";
        QTest::newRow("removal without Accept") << QByteArray("DELETE") << remove << H{"Authorization: Bearer abc"} << QByteArray() << 406 << "not_acceptable";
        QTest::newRow("removal of an unknown token") << QByteArray("DELETE") << remove << H{accept, "Authorization: Bearer abc"} << QByteArray() << 401 << "unauthorized";
        QTest::newRow("start by GET") << QByteArray("GET") << start << H{accept} << QByteArray() << 405 << "method_not_allowed";

        QTest::newRow("usage event") << QByteArray("POST") << QByteArray("/sim/usage") << H{contentType} << json("{'e':1}") << 204 << "";
        QTest::newRow("usage event as text") << QByteArray("POST") << QByteArray("/sim/usage") << H{"Content-Type: text/plain"} << json("{'e':1}") << 415 << "unsupported_media_type";
    }

    void requestForms()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const RawAnswer answer = exchange(sim.baseURL(), method, path, headers, body);
        QVERIFY2(answer.status == status, answer.head + "\n\n" + answer.body);
        if (!code.isEmpty()) {
            const QJsonObject problem = QJsonDocument::fromJson(answer.body).object();
            QCOMPARE(problem.value("code").toString(), code);
            QVERIFY(!problem.value("detail").toString().isEmpty());
        }
        if (status == 401)
            QVERIFY2(answer.head.contains("\r\nWWW-Authenticate: Bearer"), answer.head.constData());
    }

    void removalWithTheDevicesToken()
    {
        const RawAnswer answer = exchange(sim.baseURL(), "DELETE", "/api/v1/engine/device",
                                          {accept, "Authorization: Bearer " + deviceToken.toUtf8()}, {});
        QCOMPARE(answer.status, 204);
    }

    void verificationPagesLiveOnAnotherOrigin()
    {
        const RawAnswer start = exchange(sim.baseURL(), "POST", "/api/v1/device-sign-ins", {accept, contentType}, goodDevice);
        QCOMPARE(start.status, 201);
        const QJsonObject signIn = QJsonDocument::fromJson(start.body).object();
        const QUrl page(signIn.value("verification_uri_complete").toString());
        QCOMPARE(QUrl(signIn.value("verification_url").toString()), sim.pageURL().resolved(QUrl("/device")));
        QVERIFY(page.port() != sim.baseURL().port());
        QCOMPARE(page.host(), QStringLiteral("127.0.0.1"));

        const QByteArray target = page.path(QUrl::FullyEncoded).toUtf8() + '?' + page.query(QUrl::FullyEncoded).toUtf8();
        const RawAnswer shown = exchange(sim.pageURL(), "GET", target, {}, {});
        QCOMPARE(shown.status, 200);
        QVERIFY(shown.body.contains(signIn.value("user_code").toString().toUtf8()));
        // Neither origin serves what belongs to the other.
        QCOMPARE(exchange(sim.baseURL(), "GET", target, {}, {}).status, 404);
        QCOMPARE(exchange(sim.pageURL(), "GET", "/sim/sign-ins", {}, {}).status, 404);
        QCOMPARE(exchange(sim.pageURL(), "POST", "/api/v1/device-sign-ins", {accept, contentType}, goodDevice).status, 404);
    }
};

QTEST_GUILESS_MAIN(PanelSimTest)
#include "tst_panel_sim.moc"
