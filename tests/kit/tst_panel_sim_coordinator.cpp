// panel-sim as the Network's coordinator: engines register their WireGuard key with the
// sign-in's auth key (once) or their device token, and follow the Network's map with the
// device token. Requests are written byte for byte, so that a header left out is seen.
#include "PanelSim.h"
#include "RawHttp.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QByteArray accept = "Accept: application/json";
const QByteArray contentType = "Content-Type: application/json";

QByteArray bearer(const QString &token)
{
    return "Authorization: Bearer " + token.toUtf8();
}

// A WireGuard-shaped public key (base64 of 32 bytes) made from one byte.
QString publicKey(char fill)
{
    return QString::fromLatin1(QByteArray(32, fill).toBase64());
}

QByteArray registration(const QString &key, const QJsonArray &endpoints, const QString &name)
{
    return QJsonDocument(QJsonObject{{"public_key", key}, {"endpoints", endpoints}, {"name", name}, {"os", "linux"}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject bodyOf(const RawHttp::Answer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

struct Enrolled
{
    QString deviceID;
    QString deviceToken;
    QString authKey;
};

} // namespace

class PanelSimCoordinatorTest : public QObject
{
    Q_OBJECT

    PanelSim sim;

    // A device signed in at the sim and approved: its credentials.
    Enrolled enroll(const QString &name)
    {
        const QByteArray device = QJsonDocument(QJsonObject{{"name", name}, {"os", "linux"}, {"app_version", "1.0"}}).toJson();
        const RawHttp::Answer start = RawHttp::exchange(sim.baseURL(), "POST", "/api/v1/device-sign-ins", {accept, contentType}, device);
        const QJsonObject signIn = bodyOf(start);
        if (!sim.approve(signIn.value("user_code").toString()))
            return {};
        const QJsonObject credentials = bodyOf(RawHttp::exchange(
            sim.baseURL(), "POST", "/api/v1/device-sign-ins/token", {accept, contentType},
            QJsonDocument(QJsonObject{{"device_code", signIn.value("device_code")}}).toJson()));
        return {credentials.value("device_id").toString(), credentials.value("device_token").toString(),
                credentials.value("auth_key").toString()};
    }

    RawHttp::Answer registerWith(const QString &token, const QByteArray &body)
    {
        return RawHttp::exchange(sim.baseURL(), "POST", "/api/v1/engine/register", {accept, contentType, bearer(token)}, body);
    }

    RawHttp::Answer mapOf(const QString &deviceToken)
    {
        return RawHttp::exchange(sim.baseURL(), "GET", "/api/v1/engine/map", {accept, bearer(deviceToken)}, {});
    }

private slots:
    void init()
    {
        if (!sim.baseURL().isValid())
            QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QVERIFY(sim.reset());
    }

    void devicesMeetInTheMap()
    {
        const Enrolled ada = enroll("ada-desk");
        const Enrolled bob = enroll("bob-laptop");
        QVERIFY(!ada.authKey.isEmpty() && !bob.authKey.isEmpty());
        QCOMPARE(sim.network()->value("enrolled").toArray().size(), 2);

        // Before its key is registered a device has no map.
        QCOMPARE(mapOf(ada.deviceToken).status, 409);

        const RawHttp::Answer first = registerWith(ada.authKey, registration(publicKey('a'), {"10.99.0.2:51820"}, "ada-desk"));
        QVERIFY2(first.status == 200, first.body);
        const QJsonObject adaMap = bodyOf(first);
        QCOMPARE(adaMap.value("prefix").toString(), QStringLiteral("100.64.0.0/10"));
        QVERIFY(QHostAddress(adaMap.value("address").toString()).isInSubnet(QHostAddress("100.64.0.0"), 10));
        QCOMPARE(adaMap.value("self").toObject().value("device_id").toString(), ada.deviceID);
        QCOMPARE(adaMap.value("peers").toArray().size(), 0); // the other has no key yet
        QVERIFY(adaMap.value("poll_seconds").toInt() >= 2);

        const RawHttp::Answer second = registerWith(bob.authKey, registration(publicKey('b'), {"10.99.0.3:51820"}, "bob-laptop"));
        QCOMPARE(second.status, 200);
        const QJsonObject bobMap = bodyOf(second);
        QVERIFY(bobMap.value("address") != adaMap.value("address"));
        const QJsonArray bobPeers = bobMap.value("peers").toArray();
        QCOMPARE(bobPeers.size(), 1);
        const QJsonObject adaSeen = bobPeers.first().toObject();
        QCOMPARE(adaSeen.value("public_key").toString(), publicKey('a'));
        QCOMPARE(adaSeen.value("address"), adaMap.value("address"));
        QCOMPARE(adaSeen.value("endpoints").toArray(), QJsonArray{"10.99.0.2:51820"});
        QCOMPARE(adaSeen.value("online").toBool(), true);
        QVERIFY(adaSeen.value("last_seen").isString());

        // Ada's poll now finds Bob, and moves her own "last seen" on.
        QTest::qWait(20);
        const QJsonObject later = bodyOf(mapOf(ada.deviceToken));
        QCOMPARE(later.value("peers").toArray().size(), 1);
        QCOMPARE(later.value("peers").toArray().first().toObject().value("device_id").toString(), bob.deviceID);
        QVERIFY(later.value("self").toObject().value("last_seen").toString() > adaSeen.value("last_seen").toString());

        // The auth key served once; the device token registers again (new endpoints, same address).
        QCOMPARE(registerWith(ada.authKey, registration(publicKey('a'), {}, "ada-desk")).status, 401);
        const RawHttp::Answer again = registerWith(ada.deviceToken, registration(publicKey('a'), {"10.99.0.9:4000"}, "ada-desk"));
        QCOMPARE(again.status, 200);
        QCOMPARE(bodyOf(again).value("address"), adaMap.value("address"));
        QCOMPARE(bodyOf(mapOf(bob.deviceToken)).value("peers").toArray().first().toObject().value("endpoints").toArray(),
                 QJsonArray{"10.99.0.9:4000"});
        // One key, one device.
        QCOMPARE(registerWith(bob.deviceToken, registration(publicKey('a'), {}, "bob-laptop")).status, 409);

        // A removed device leaves the others' maps, and its token opens nothing any more.
        QCOMPARE(RawHttp::exchange(sim.baseURL(), "DELETE", "/api/v1/engine/device", {accept, bearer(bob.deviceToken)}, {}).status, 204);
        QCOMPARE(bodyOf(mapOf(ada.deviceToken)).value("peers").toArray().size(), 0);
        QCOMPARE(mapOf(bob.deviceToken).status, 401);
        QCOMPARE(sim.requestCount("register"), 5);
    }

    void addressesStayUniqueAfterRemovals()
    {
        QSet<QString> addresses;
        QList<Enrolled> devices;
        for (int i = 0; i < 4; ++i) {
            devices << enroll(QStringLiteral("box-%1").arg(i));
            const QJsonObject map = bodyOf(registerWith(devices.last().authKey, registration(publicKey(char('c' + i)), {}, "box")));
            addresses << map.value("address").toString();
        }
        QCOMPARE(addresses.size(), 4);
        QCOMPARE(RawHttp::exchange(sim.baseURL(), "DELETE", "/api/v1/engine/device", {accept, bearer(devices[1].deviceToken)}, {}).status, 204);
        const Enrolled next = enroll("box-new");
        const QString address = bodyOf(registerWith(next.authKey, registration(publicKey('z'), {}, "box"))).value("address").toString();
        QVERIFY(!address.isEmpty());
        for (const Enrolled &device : {devices[0], devices[2], devices[3]})
            QVERIFY(bodyOf(mapOf(device.deviceToken)).value("address").toString() != address);
    }

    void requestForms_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        using H = QList<QByteArray>;
        const QByteArray reg = "/api/v1/engine/register";
        const QByteArray map = "/api/v1/engine/map";
        const QByteArray good = registration(publicKey('k'), {"10.0.0.1:51820", "[fd00::1]:51820"}, "desk");
        const QByteArray auth = "Authorization: Bearer AUTHKEY";

        QTest::newRow("register as an engine sends it") << QByteArray("POST") << reg << H{accept, contentType, auth} << good << 200 << "";
        QTest::newRow("register without Accept") << QByteArray("POST") << reg << H{contentType, auth} << good << 406 << "not_acceptable";
        QTest::newRow("register as text") << QByteArray("POST") << reg << H{accept, "Content-Type: text/plain", auth} << good << 415 << "unsupported_media_type";
        QTest::newRow("register too large") << QByteArray("POST") << reg << H{accept, contentType, auth} << QByteArray(17 * 1024, ' ') + good << 413 << "content_too_large";
        QTest::newRow("register not an object") << QByteArray("POST") << reg << H{accept, contentType, auth} << QByteArray("[1]") << 400 << "invalid_request";
        QTest::newRow("register without a token") << QByteArray("POST") << reg << H{accept, contentType} << good << 401 << "unauthorized";
        QTest::newRow("register with basic auth") << QByteArray("POST") << reg << H{accept, contentType, "Authorization: Basic eDp5"} << good << 400 << "invalid_request";
        QTest::newRow("register with an unknown token") << QByteArray("POST") << reg << H{accept, contentType, "Authorization: Bearer nope"} << good << 401 << "unauthorized";
        QTest::newRow("register a short key") << QByteArray("POST") << reg << H{accept, contentType, auth}
                                              << registration(QString::fromLatin1(QByteArray(16, 'k').toBase64()), {}, "desk") << 400 << "invalid_request";
        QTest::newRow("register an endpoint without port") << QByteArray("POST") << reg << H{accept, contentType, auth}
                                                           << registration(publicKey('k'), {"10.0.0.1"}, "desk") << 400 << "invalid_request";
        QTest::newRow("register an IPv6 endpoint without brackets") << QByteArray("POST") << reg << H{accept, contentType, auth}
                                                                    << registration(publicKey('k'), {"fd00::1:51820"}, "desk") << 400 << "invalid_request";
        QTest::newRow("register an empty name") << QByteArray("POST") << reg << H{accept, contentType, auth}
                                                << registration(publicKey('k'), {}, "") << 400 << "invalid_request";
        QTest::newRow("register by GET") << QByteArray("GET") << reg << H{accept, auth} << QByteArray() << 405 << "method_not_allowed";
        QTest::newRow("map without a token") << QByteArray("GET") << map << H{accept} << QByteArray() << 401 << "unauthorized";
        // A token in the URL is no token: only the header authorises.
        QTest::newRow("map with the token in the query") << QByteArray("GET") << map + "?access_token=AUTHKEY" << H{accept} << QByteArray() << 401 << "unauthorized";
        QTest::newRow("map without Accept") << QByteArray("GET") << map << H{auth} << QByteArray() << 406 << "not_acceptable";
        QTest::newRow("map with a body") << QByteArray("GET") << map << H{accept, auth} << QByteArray("{}") << 400 << "invalid_request";
        QTest::newRow("map by POST") << QByteArray("POST") << map << H{accept, contentType, auth} << QByteArray("{}") << 405 << "method_not_allowed";
    }

    void requestForms()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // "AUTHKEY" in a row stands for a fresh sign-in's auth key.
        const Enrolled device = enroll("desk");
        for (QByteArray &header : headers)
            header.replace("AUTHKEY", device.authKey.toUtf8());
        path.replace("AUTHKEY", device.authKey.toUtf8());
        const RawHttp::Answer answer = RawHttp::exchange(sim.baseURL(), method, path, headers, body);
        QVERIFY2(answer.status == status, answer.head + "\n\n" + answer.body);
        if (!code.isEmpty()) {
            QCOMPARE(bodyOf(answer).value("code").toString(), code);
            QVERIFY(!bodyOf(answer).value("detail").toString().isEmpty());
        }
        if (status == 401)
            QVERIFY2(answer.head.contains("\r\nWWW-Authenticate: Bearer"), answer.head.constData());
    }

    void faultsApplyToTheCoordinator()
    {
        const Enrolled device = enroll("desk");
        QVERIFY(registerWith(device.authKey, registration(publicKey('f'), {}, "desk")).status == 200);
        QVERIFY(sim.forceAnswer("map", 503, R"({"code":"unavailable","title":"Down","detail":"Later."})"));
        QCOMPARE(mapOf(device.deviceToken).status, 503);
        QCOMPARE(mapOf(device.deviceToken).status, 200);
        QCOMPARE(sim.requestCount("map"), 2);
    }
};

QTEST_GUILESS_MAIN(PanelSimCoordinatorTest)
#include "tst_panel_sim_coordinator.moc"
