#include "async/Errors.h"
#include "panel/DeviceCredentials.h"
#include "panel/DeviceInfo.h"
#include "panel/PanelDate.h"
#include "panel/SignInStart.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString digest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// JSON text written with single quotes, which read better inside C++ strings.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QJsonObject parsed(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

class PanelRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void panelDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: must be refused

        QTest::newRow("zulu, no fraction") << "2025-03-04T05:06:07Z" << utc(2025, 3, 4, 5, 6, 7);
        QTest::newRow("zulu, milliseconds") << "2025-03-04T05:06:07.250Z" << utc(2025, 3, 4, 5, 6, 7, 250);
        QTest::newRow("one fraction digit") << "2025-03-04T05:06:07.5Z" << utc(2025, 3, 4, 5, 6, 7, 500);
        QTest::newRow("microseconds cut to ms") << "2025-03-04T05:06:07.123999Z" << utc(2025, 3, 4, 5, 6, 7, 123);
        QTest::newRow("positive offset") << "2025-03-04T05:06:07+02:00" << utc(2025, 3, 4, 3, 6, 7);
        QTest::newRow("negative offset, fraction") << "2025-03-04T23:30:00.1-01:30" << utc(2025, 3, 5, 1, 0, 0, 100);
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << utc(2024, 2, 29, 0, 0, 0);

        QTest::newRow("space separator") << "2025-03-04 05:06:07Z" << QDateTime();
        QTest::newRow("no zone") << "2025-03-04T05:06:07" << QDateTime();
        QTest::newRow("no zone, fraction") << "2025-03-04T05:06:07.250" << QDateTime();
        QTest::newRow("date only") << "2025-03-04" << QDateTime();
        QTest::newRow("lower-case t") << "2025-03-04t05:06:07Z" << QDateTime();
        QTest::newRow("offset without colon") << "2025-03-04T05:06:07+0200" << QDateTime();
        QTest::newRow("empty fraction") << "2025-03-04T05:06:07.Z" << QDateTime();
        QTest::newRow("no seconds") << "2025-03-04T05:06Z" << QDateTime();
        QTest::newRow("february 30th") << "2025-02-30T00:00:00Z" << QDateTime();
        QTest::newRow("hour 24") << "2025-03-04T24:00:00Z" << QDateTime();
        QTest::newRow("trailing text") << "2025-03-04T05:06:07Z " << QDateTime();
        QTest::newRow("leading space") << " 2025-03-04T05:06:07Z" << QDateTime();
        QTest::newRow("offset hour 24") << "2025-03-04T05:06:07+24:00" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("non-ascii digit") << QString::fromUtf8("2025-03-0\u0664T05:06:07Z") << QDateTime();
    }

    void panelDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto date = PanelDate::parse(text);
        if (!expected.isValid()) {
            QVERIFY2(!date, qPrintable(QStringLiteral("accepted: ") + date.value_or(QDateTime()).toString(Qt::ISODateWithMs)));
            return;
        }
        QVERIFY(date);
        QCOMPARE(*date, expected);
        // What we write reads back as the same moment.
        QCOMPARE(PanelDate::parse(PanelDate::format(*date)), date);
    }

    void signInStartDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failure"); // empty: decodes

        const QByteArray minimal = json("'device_code':'dc','user_code':'UC','verification_url':'https://p.example/device'");
        QTest::newRow("minimal") << "{" + minimal + json(",'interval':5}") << "";
        QTest::newRow("null optionals") << "{" + minimal + json(",'interval':5,'expires_at':null,'verification_uri_complete':null}") << "";
        QTest::newRow("unknown members ignored") << "{" + minimal + json(",'interval':5,'extra':[1,2]}") << "";
        QTest::newRow("integral double interval") << "{" + minimal + json(",'interval':5.0}") << "";
        QTest::newRow("no interval") << "{" + minimal + "}" << "interval";
        QTest::newRow("null interval") << "{" + minimal + json(",'interval':null}") << "interval";
        QTest::newRow("fractional interval") << "{" + minimal + json(",'interval':5.5}") << "interval";
        QTest::newRow("string interval") << "{" + minimal + json(",'interval':'5'}") << "interval";
        QTest::newRow("numeric user code") << json("{'device_code':'dc','user_code':7,'verification_url':'u','interval':5}") << "user_code";
        QTest::newRow("no device code") << json("{'user_code':'UC','verification_url':'u','interval':5}") << "device_code";
        QTest::newRow("bad date") << "{" + minimal + json(",'interval':5,'expires_at':'2025-03-04 05:06:07Z'}") << "bad date 2025-03-04 05:06:07Z";
        QTest::newRow("date not a string") << "{" + minimal + json(",'interval':5,'expires_at':1700000000}") << "expires_at";
        QTest::newRow("complete link not a string") << "{" + minimal + json(",'interval':5,'verification_uri_complete':true}") << "verification_uri_complete";
        QTest::newRow("unpaired surrogate in the user code")
            << json("{'device_code':'dc','user_code':'UC\\ud800','verification_url':'https://p.example/device','interval':5}")
            << "not valid Unicode";
        QTest::newRow("unpaired surrogate in an unknown member") << "{" + minimal + json(",'interval':5,'note':'\\udc00'}")
                                                                << "not valid Unicode";
        QTest::newRow("array") << QByteArray("[]") << "object";
        QTest::newRow("not json") << QByteArray("<html>") << "JSON";
        QTest::newRow("empty") << QByteArray() << "JSON";
    }

    void signInStartDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failure);
        try {
            const SignInStart start = SignInStart::decode(json);
            QVERIFY2(failure.isEmpty(), "decoded although it should not");
            QCOMPARE(start.deviceCode, QStringLiteral("dc"));
            QCOMPARE(start.interval, 5);
        } catch (const DecodingError &error) {
            QVERIFY2(!failure.isEmpty(), qPrintable(error.debugDescription()));
            QVERIFY2(error.debugDescription().contains(failure), qPrintable(error.debugDescription()));
        }
    }

    void signInStartRoundTrip()
    {
        SignInStart start{QStringLiteral("dc"), QStringLiteral("ABCD-EFGH"), QStringLiteral("https://p.example/device"),
                          QStringLiteral("https://p.example/device?code=ABCD-EFGH"), utc(2030, 1, 2, 3, 4, 5, 600), 7};
        QCOMPARE(SignInStart::decode(start.encoded()), start);
        const QJsonObject object = parsed(start.encoded());
        QCOMPARE(object.value("expires_at").toString(), QStringLiteral("2030-01-02T03:04:05.600Z"));

        start.verificationURIComplete.reset();
        start.expiresAt.reset();
        const QJsonObject without = parsed(start.encoded());
        // Absent optionals are left out, never written as null.
        QVERIFY(!without.contains("verification_uri_complete"));
        QVERIFY(!without.contains("expires_at"));
        QCOMPARE(SignInStart::decode(start.encoded()), start);
    }

    void credentialsDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("hasPanelURL");

        QTest::newRow("all") << (json("{'device_id':'d','coordinator_url':'c','auth_key':'k','device_token':'t','panel_url':'https://p'}")) << true << true;
        QTest::newRow("no panel url") << (json("{'device_id':'d','coordinator_url':'c','auth_key':'k','device_token':'t'}")) << true << false;
        QTest::newRow("null panel url") << (json("{'device_id':'d','coordinator_url':'c','auth_key':'k','device_token':'t','panel_url':null}")) << true << false;
        QTest::newRow("no auth key") << (json("{'device_id':'d','coordinator_url':'c','device_token':'t'}")) << false << false;
        QTest::newRow("null token") << (json("{'device_id':'d','coordinator_url':'c','auth_key':'k','device_token':null}")) << false << false;
        QTest::newRow("numeric panel url") << (json("{'device_id':'d','coordinator_url':'c','auth_key':'k','device_token':'t','panel_url':3}")) << false << false;
        QTest::newRow("unpaired surrogate in the panel url")
            << (json("{'device_id':'d','coordinator_url':'c','auth_key':'k','device_token':'t','panel_url':'https://p\\ud800'}")) << false << false;
    }

    void credentialsDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(bool, hasPanelURL);
        try {
            const DeviceCredentials credentials = DeviceCredentials::decode(json);
            QVERIFY(decodes);
            QCOMPARE(credentials.authKey, QStringLiteral("k"));
            QCOMPARE(credentials.panelURL.has_value(), hasPanelURL);
            QCOMPARE(DeviceCredentials::decode(credentials.encoded()), credentials);
        } catch (const DecodingError &error) {
            QVERIFY2(!decodes, qPrintable(error.debugDescription()));
            // Error texts name members, never values: some are secrets.
            QVERIFY(!error.debugDescription().contains(u"\"t\""));
        }
    }

    void deviceInfoEncoding()
    {
        const DeviceInfo full(QStringLiteral("box"), QStringLiteral("linux"), QStringLiteral("1.2"), QStringLiteral("acme"),
                              QStringLiteral("6.1"), LoopbackOffer{4321, digest});
        const QJsonObject object = parsed(full.encoded());
        QCOMPARE(object.keys(), (QStringList{"app_version", "client", "loopback", "name", "os", "os_version"}));
        QCOMPARE(object.value("loopback").toObject(),
                 (QJsonObject{{"port", 4321}, {"nonce_sha256", digest}}));
        QCOMPARE(DeviceInfo::decode(full.encoded()), full);

        const DeviceInfo legacy = full.legacy();
        QCOMPARE(parsed(legacy.encoded()).keys(), (QStringList{"app_version", "client", "name", "os"}));
        QCOMPARE(legacy.name(), full.name());
        QCOMPARE(legacy.client(), full.client());

        const DeviceInfo bare(QStringLiteral("box"), QStringLiteral("linux"), QStringLiteral("0"));
        QCOMPARE(parsed(bare.encoded()).keys(), (QStringList{"app_version", "name", "os"}));
    }

    void deviceNameCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        const QString sixtyThree(63, u'a');
        QTest::newRow("80 ascii") << QString(80, u'b') << QString(63, u'b');
        QTest::newRow("exactly 63") << sixtyThree << sixtyThree;
        QTest::newRow("short") << QStringLiteral("box") << QStringLiteral("box");
        QTest::newRow("empty") << QString() << QString();
        // Characters outside the BMP are two UTF-16 units each: the cut must not split them.
        const QString rocket = QString::fromUtf8("\U0001F680");
        QTest::newRow("astral") << rocket.repeated(70) << rocket.repeated(63);
        // A family emoji is one grapheme of seven code points.
        const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("zwj sequences") << family.repeated(64) << family.repeated(63);
        // "e" plus a combining acute accent is one character, two code points.
        const QString accented = QString::fromUtf8("e\u0301");
        QTest::newRow("combining marks") << QString(62, u'x') + accented + QStringLiteral("tail")
                                         << QString(62, u'x') + accented;
        QTest::newRow("multibyte utf-8 fits") << QString::fromUtf8("\u00E9").repeated(63)
                                              << QString::fromUtf8("\u00E9").repeated(63);
    }

    void deviceNameCut()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const DeviceInfo device(name, QStringLiteral("linux"), QStringLiteral("1"));
        QCOMPARE(device.name(), expected);
        QCOMPARE(device.legacy().name(), expected);
        QCOMPARE(parsed(device.encoded()).value("name").toString(), expected);
        QCOMPARE(DeviceInfo::decode(device.encoded()).name(), expected);
    }

    void safeURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("safe");

        QTest::newRow("https") << "https://panel.example/device" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://panel.example/device" << true;
        QTest::newRow("http localhost") << "http://localhost:8080/device" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:5000/device" << true;
        QTest::newRow("http ::1") << "http://[::1]:5000/device" << true;
        QTest::newRow("http public host") << "http://panel.example/device" << false;
        QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/device" << false;
        QTest::newRow("user name") << "https://me@panel.example/device" << false;
        QTest::newRow("user and password") << "https://me:pw@panel.example/device" << false;
        QTest::newRow("empty user") << "https://@panel.example/device" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///device" << false;
        QTest::newRow("relative") << "/device" << false;
        QTest::newRow("spaces") << "https://panel.example/de vice" << false;
        QTest::newRow("empty") << "" << false;
    }

    void safeURL()
    {
        QFETCH(QString, text);
        QFETCH(bool, safe);
        QCOMPARE(SignInStart::safeURL(text).has_value(), safe);
    }

    void pageToOpen_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("complete"); // "-": absent
        QTest::addColumn<QString>("link");     // empty: none
        QTest::addColumn<bool>("prefilled");
        QTest::addColumn<QString>("host");

        QTest::newRow("both, same host") << "https://p.example/device" << "https://P.example/device?c=1"
                                         << "https://p.example/device?c=1" << true << "p.example";
        QTest::newRow("complete on another host") << "https://p.example/device" << "https://evil.example/device?c=1"
                                                  << "https://p.example/device" << false << "p.example";
        QTest::newRow("no complete link") << "https://p.example/device" << "-" << "https://p.example/device" << false
                                          << "p.example";
        QTest::newRow("unsafe complete") << "https://p.example/device" << "http://p.example/device?c=1"
                                         << "https://p.example/device" << false << "p.example";
        QTest::newRow("unsafe plain (http)") << "http://p.example/device" << "https://q.example/device?c=1"
                                             << "https://q.example/device?c=1" << true << "q.example";
        QTest::newRow("unsafe plain (user)") << "https://u@p.example/device" << "https://p.example/device?c=1"
                                             << "https://p.example/device?c=1" << true << "p.example";
        QTest::newRow("neither usable") << "ftp://p.example/device" << "javascript:x" << "" << false
                                        << "ftp://p.example/device";
        QTest::newRow("plain unusable, no complete") << "not a url" << "-" << "" << false << "not a url";
    }

    void pageToOpen()
    {
        QFETCH(QString, plain);
        QFETCH(QString, complete);
        QFETCH(QString, link);
        QFETCH(bool, prefilled);
        QFETCH(QString, host);
        SignInStart start;
        start.verificationURL = plain;
        if (complete != u"-")
            start.verificationURIComplete = complete;
        QCOMPARE(start.link().value_or(QUrl()).toString(), link);
        QCOMPARE(start.prefilled(), prefilled);
        QCOMPARE(start.host(), host);
    }
};

QTEST_GUILESS_MAIN(PanelRecordsTest)
#include "tst_panel_records.moc"
