// The coordinator's map as the engine decodes it (strictly: a broken answer never replaces a
// good map) and the status document built from it and WireGuard's peer statistics.
#include "NetworkMap.h"
#include "StatusBuilder.h"
#include "WireGuardKey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QString key(char fill)
{
    return QString::fromLatin1(QByteArray(32, fill).toBase64());
}

QJsonObject device(const QString &id, const QString &address, char keyFill, bool online)
{
    return {{"device_id", id}, {"name", id + "-box"}, {"dns_name", id + ".lark.example.net"}, {"address", address},
            {"os", "linux"}, {"public_key", key(keyFill)}, {"endpoints", QJsonArray{"10.99.0.9:51820"}},
            {"online", online}, {"last_seen", "2026-01-01T00:00:00.000Z"}};
}

QJsonObject goodMap()
{
    return {{"address", "100.64.0.2"}, {"prefix", "100.64.0.0/10"}, {"network_domain", "lark.example.net"},
            {"member", QJsonObject{{"name", "Ada"}, {"email", "ada@example.net"}}},
            {"self", device("me", "100.64.0.2", 's', true)},
            {"peers", QJsonArray{device("near", "100.64.0.3", 'n', true), device("far", "100.64.0.4", 'f', false)}},
            {"services", QJsonArray{QJsonObject{{"name", "Wiki"}, {"dns_name", "near.lark.example.net"},
                                                {"address", "100.64.0.3"}, {"kind", "web"}}}},
            {"poll_seconds", 3}};
}

} // namespace

class EngineNetworkMapTest : public QObject
{
    Q_OBJECT

private slots:
    void mapDecoding_data()
    {
        QTest::addColumn<QJsonObject>("map");
        QTest::addColumn<bool>("valid");
        QJsonObject map = goodMap();
        QTest::newRow("as panel-sim sends it") << map << true;
        map = goodMap();
        map.remove("peers");
        QTest::newRow("no peers") << map << false;
        map = goodMap();
        map.insert("address", "10.0.0.2");
        QTest::newRow("address outside the prefix") << map << false;
        map = goodMap();
        map.insert("prefix", "0.0.0.0/0");
        QTest::newRow("a prefix that would take every route") << map << false;
        map = goodMap();
        map.insert("prefix", "100.64.0.0/8");
        QTest::newRow("a prefix wider than 100.64.0.0/10") << map << false;
        map = goodMap();
        QJsonObject peer = device("odd", "192.168.1.4", 'o', true);
        map.insert("peers", QJsonArray{peer});
        QTest::newRow("a peer outside the Network") << map << false;
        map = goodMap();
        peer = device("odd", "100.64.0.9", 'o', true);
        peer.insert("public_key", "short");
        map.insert("peers", QJsonArray{peer});
        QTest::newRow("a peer with a broken key") << map << false;
        map = goodMap();
        peer = device("odd", "100.64.0.9", 'o', true);
        peer.insert("online", "yes");
        map.insert("peers", QJsonArray{peer});
        QTest::newRow("online as text") << map << false;
        map = goodMap();
        peer = device("odd", "100.64.0.9", 'o', true);
        peer.insert("endpoints", QJsonArray{7});
        map.insert("peers", QJsonArray{peer});
        QTest::newRow("an endpoint as a number") << map << false;
    }

    void mapDecoding()
    {
        QFETCH(QJsonObject, map);
        QFETCH(bool, valid);
        QString problem;
        const auto decoded = NetworkMap::fromJson(map, &problem);
        QCOMPARE(bool(decoded), valid);
        QCOMPARE(problem.isEmpty(), valid);
        if (decoded) {
            // What the engine keeps in its state reads back the same.
            const auto again = NetworkMap::fromJson(decoded->toJson(), &problem);
            QVERIFY(again);
            QCOMPARE(again->toJson(), decoded->toJson());
            QCOMPARE(decoded->peers.size(), 2);
            QCOMPARE(decoded->prefixLength, 10);
        }
    }

    void pollIntervalIsBounded_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("used");
        QTest::newRow("too often") << 0 << 2;
        QTest::newRow("as asked") << 5 << 5;
        QTest::newRow("too rarely") << 3600 << 60;
    }

    void pollIntervalIsBounded()
    {
        QFETCH(int, asked);
        QFETCH(int, used);
        QJsonObject map = goodMap();
        map.insert("poll_seconds", asked);
        QString problem;
        QCOMPARE(NetworkMap::fromJson(map, &problem)->pollSeconds, used);
    }

    void connectionFollowsTheLastHandshake_data()
    {
        QTest::addColumn<qint64>("handshakeAgo"); // seconds; -1: never
        QTest::addColumn<QString>("connection");  // empty: no member
        QTest::newRow("just now") << qint64(1) << "direct";
        QTest::newRow("almost 3 minutes") << qint64(179) << "direct";
        QTest::newRow("3 minutes") << qint64(180) << "";
        QTest::newRow("never") << qint64(-1) << "";
    }

    void connectionFollowsTheLastHandshake()
    {
        QFETCH(qint64, handshakeAgo);
        QFETCH(QString, connection);
        QString problem;
        StatusBuilder::Input input;
        input.running = true;
        input.signedIn = true;
        input.allowIncoming = false;
        input.map = NetworkMap::fromJson(goodMap(), &problem);
        input.now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        if (handshakeAgo >= 0)
            input.stats.insert(*WireGuardKey::fromBase64(key('n')), PeerStats{1'800'000'000 - handshakeAgo, 10, 20});
        const QJsonObject document = StatusBuilder::build(input);

        QCOMPARE(document.value("state").toString(), QStringLiteral("Running"));
        QCOMPARE(document.value("allow_incoming").toBool(), false);
        QCOMPARE(document.value("self").toObject().value("address").toString(), QStringLiteral("100.64.0.2"));
        const QJsonArray devices = document.value("devices").toArray();
        QCOMPARE(devices.size(), 2);
        const QJsonObject near = devices.at(0).toObject();
        QCOMPARE(near.value("address").toString(), QStringLiteral("100.64.0.3"));
        QCOMPARE(near.value("online").toBool(), true);
        QCOMPARE(near.value("connection").toString(), connection);
        QCOMPARE(near.contains("connection"), !connection.isEmpty());
        // Online is the Panel's word, whatever WireGuard says; no relay exists.
        QCOMPARE(devices.at(1).toObject().value("online").toBool(), false);
        QVERIFY(!QJsonDocument(document).toJson().contains("relayed"));
        QCOMPARE(document.value("services").toArray().size(), 1);
        QVERIFY(!document.contains("health"));
    }

    void withoutAMapTheDocumentIsStillWhole()
    {
        StatusBuilder::Input input;
        input.health << QStringLiteral("The Panel cannot be reached; the tunnel uses the last known Network.");
        const QJsonObject document = StatusBuilder::build(input);
        QCOMPARE(document.value("state").toString(), QStringLiteral("Starting"));
        QVERIFY(document.value("devices").isArray());
        QVERIFY(document.value("services").isArray());
        QVERIFY(!document.contains("self"));
        QCOMPARE(document.value("health").toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(EngineNetworkMapTest)
#include "tst_engine_network_map.moc"
