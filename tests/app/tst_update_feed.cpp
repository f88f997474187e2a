// The update feed's parts that need no network: version order, strict decoding, the verdict
// against the running build, and which feed addresses may be read.
#include "update/DottedVersion.h"
#include "update/FeedDownload.h"
#include "update/UpdateFeed.h"

#include <QTest>

class TestUpdateFeed : public QObject
{
    Q_OBJECT

private slots:
    void versionOrder_data();
    void versionOrder();
    void notVersions_data();
    void notVersions();
    void decodesACompleteFeed();
    void decodesAMinimalFeed();
    void rejectsMalformedFeeds_data();
    void rejectsMalformedFeeds();
    void verdict_data();
    void verdict();
    void runningBuildMustParse();
    void feedSources_data();
    void feedSources();
};

namespace {

DottedVersion version(const QString &text)
{
    const std::optional<DottedVersion> parsed = DottedVersion::parse(text);
    if (!parsed)
        qFatal("not a version: %s", qPrintable(text));
    return *parsed;
}

// Runs `body` and returns the sentence of the UpdateFeedError it throws (empty when none).
template<typename Body>
QString feedError(Body body)
{
    try {
        body();
    } catch (const UpdateFeedError &error) {
        return error.description();
    }
    return QString();
}

} // namespace

void TestUpdateFeed::versionOrder_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");

    QTest::newRow("numeric, not textual") << "1.9" << "1.10";
    QTest::newRow("patch") << "1.2.3" << "1.2.4";
    QTest::newRow("more components") << "1.2" << "1.2.1";
    QTest::newRow("major wins") << "1.99.99" << "2";
    QTest::newRow("zero") << "0" << "0.0.1";
    QTest::newRow("leading zeros are numbers") << "1.09" << "1.10";
    QTest::newRow("large components") << "999999998" << "999999999";
}

void TestUpdateFeed::versionOrder()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    QVERIFY(version(lower) < version(higher));
    QVERIFY(version(higher) > version(lower));
    QVERIFY(version(lower) != version(higher));
}

void TestUpdateFeed::notVersions_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("suffix") << "1.2.0-beta";
    QTest::newRow("leading v") << "v1.2";
    QTest::newRow("empty component") << "1..2";
    QTest::newRow("trailing dot") << "1.2.";
    QTest::newRow("space") << "1.2 ";
    QTest::newRow("sign") << "+1.2";
    QTest::newRow("other script digits") << QStringLiteral("\u0661.\u0662");
    QTest::newRow("too many digits") << "1.1234567890";
    QTest::newRow("too many components") << "1.2.3.4.5.6.7.8.9";
}

void TestUpdateFeed::notVersions()
{
    QFETCH(QString, text);
    QVERIFY(!DottedVersion::parse(text));
}

void TestUpdateFeed::decodesACompleteFeed()
{
    const UpdateFeed feed = UpdateFeed::decode(R"({
        "version": "2.1",
        "build": 57,
        "notes": "Faster sign-in.\n<b>not markup</b>",
        "download_url": "https://brellow.app/download/linux?from=app",
        "published": "2026-11-30",
        "channel": "stable"
    })");
    QCOMPARE(feed.release.text, QStringLiteral("2.1"));
    QVERIFY(feed.release.version == version(QStringLiteral("2.1.0")));
    QCOMPARE(feed.release.build, 57);
    QCOMPARE(feed.notes, QStringLiteral("Faster sign-in.\n<b>not markup</b>"));
    QCOMPARE(feed.downloadURL, QUrl(QStringLiteral("https://brellow.app/download/linux?from=app")));
    QCOMPARE(feed.published, std::optional<QDate>(QDate(2026, 11, 30)));
}

void TestUpdateFeed::decodesAMinimalFeed()
{
    const UpdateFeed feed = UpdateFeed::decode(R"({"version":"3","build":0,"download_url":"https://brellow.app/d"})");
    QCOMPARE(feed.release.text, QStringLiteral("3"));
    QCOMPARE(feed.release.build, 0);
    QVERIFY(feed.notes.isEmpty());
    QVERIFY(!feed.published);
}

void TestUpdateFeed::rejectsMalformedFeeds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sentence");

    const QByteArray tail = R"(,"download_url":"https://brellow.app/d"})";
    QTest::newRow("empty") << QByteArray() << "The update feed is empty.";
    QTest::newRow("blank") << QByteArray(" \n") << "The update feed is empty.";
    QTest::newRow("not JSON") << QByteArray("<html>") << "The update feed is not valid JSON.";
    QTest::newRow("truncated") << QByteArray(R"({"version":"2")") << "The update feed is not valid JSON.";
    QTest::newRow("array") << QByteArray(R"([{"version":"2"}])") << "The update feed is not a JSON object.";
    QTest::newRow("missing version") << QByteArray(R"({"build":2)" + tail)
                                     << QStringLiteral("The update feed\u2019s \u201Cversion\u201D member is missing or of the wrong type.");
    QTest::newRow("null version") << QByteArray(R"({"version":null,"build":2)" + tail)
                                  << QStringLiteral("The update feed\u2019s \u201Cversion\u201D member is missing or of the wrong type.");
    QTest::newRow("numeric version") << QByteArray(R"({"version":2,"build":2)" + tail)
                                     << QStringLiteral("The update feed\u2019s \u201Cversion\u201D member is missing or of the wrong type.");
    QTest::newRow("version abc") << QByteArray(R"({"version":"abc","build":2)" + tail)
                                 << QStringLiteral("The update feed\u2019s version \u201Cabc\u201D is not a version number such as 1.2.3.");
    QTest::newRow("long bad version is cut") << QByteArray(R"({"version":")" + QByteArray(500, 'x') + R"(","build":2)" + tail)
                                             << QStringLiteral("The update feed\u2019s version \u201C%1\u2026\u201D is not a version number such as 1.2.3.").arg(QString(60, u'x'));
    QTest::newRow("missing build") << QByteArray(R"({"version":"2")" + tail)
                                   << QStringLiteral("The update feed\u2019s \u201Cbuild\u201D member is missing or of the wrong type.");
    QTest::newRow("build as text") << QByteArray(R"({"version":"2","build":"7")" + tail)
                                   << QStringLiteral("The update feed\u2019s \u201Cbuild\u201D member is missing or of the wrong type.");
    QTest::newRow("fractional build") << QByteArray(R"({"version":"2","build":7.5)" + tail)
                                      << QStringLiteral("The update feed\u2019s build 7.5 is not a whole number of zero or more.");
    QTest::newRow("negative build") << QByteArray(R"({"version":"2","build":-1)" + tail)
                                    << QStringLiteral("The update feed\u2019s build -1 is not a whole number of zero or more.");
    QTest::newRow("missing download page") << QByteArray(R"({"version":"2","build":2})")
                                           << QStringLiteral("The update feed\u2019s \u201Cdownload_url\u201D member is missing or of the wrong type.");
    QTest::newRow("http download page") << QByteArray(R"({"version":"2","build":2,"download_url":"http://brellow.app/d"})")
                                        << QStringLiteral("The update feed\u2019s download page \u201Chttp://brellow.app/d\u201D is not an https address.");
    QTest::newRow("file download page") << QByteArray(R"({"version":"2","build":2,"download_url":"file:///usr/bin/sh"})")
                                        << QStringLiteral("The update feed\u2019s download page \u201Cfile:///usr/bin/sh\u201D is not an https address.");
    QTest::newRow("script download page") << QByteArray(R"x({"version":"2","build":2,"download_url":"javascript:alert(1)"})x")
                                          << QStringLiteral("The update feed\u2019s download page \u201Cjavascript:alert(1)\u201D is not an https address.");
    QTest::newRow("download page without host") << QByteArray(R"({"version":"2","build":2,"download_url":"https:///d"})")
                                                 << QStringLiteral("The update feed\u2019s download page \u201Chttps:///d\u201D is not an https address.");
    QTest::newRow("notes not text") << QByteArray(R"({"version":"2","build":2,"notes":["a"])" + tail)
                                    << QStringLiteral("The update feed\u2019s \u201Cnotes\u201D member is missing or of the wrong type.");
    QTest::newRow("notes not Unicode") << QByteArray(R"({"version":"2","build":2,"notes":"new \ud800")" + tail)
                                       << QStringLiteral("The update feed holds text that is not valid Unicode.");
    QTest::newRow("unknown member not Unicode") << QByteArray(R"({"version":"2","build":2,"x":"\udfff")" + tail)
                                                << QStringLiteral("The update feed holds text that is not valid Unicode.");
    QTest::newRow("date with time") << QByteArray(R"({"version":"2","build":2,"published":"2026-11-30T10:00:00Z")" + tail)
                                    << QStringLiteral("The update feed\u2019s publication date \u201C2026-11-30T10:00:00Z\u201D is not a date such as 2026-12-01.");
    QTest::newRow("impossible date") << QByteArray(R"({"version":"2","build":2,"published":"2026-02-30")" + tail)
                                     << QStringLiteral("The update feed\u2019s publication date \u201C2026-02-30\u201D is not a date such as 2026-12-01.");
}

void TestUpdateFeed::rejectsMalformedFeeds()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, sentence);
    QCOMPARE(feedError([&] { UpdateFeed::decode(body); }), sentence);
}

void TestUpdateFeed::verdict_data()
{
    QTest::addColumn<QString>("offeredVersion");
    QTest::addColumn<int>("offeredBuild");
    QTest::addColumn<int>("verdict"); // -1: the feed lies
    QTest::addColumn<QString>("sentence");

    const int newer = int(UpdateFeed::Verdict::newer);
    const int current = int(UpdateFeed::Verdict::current);
    // The running build is 1.4.2 (build 40).
    QTest::newRow("newer") << "1.5" << 41 << newer << QString();
    QTest::newRow("same") << "1.4.2" << 40 << current << QString();
    QTest::newRow("same, written shorter") << "1.4.2.0" << 40 << current << QString();
    QTest::newRow("older") << "1.3" << 12 << current << QString();
    QTest::newRow("same version offered as an update") << "1.4.2" << 99 << -1
        << QStringLiteral("The update feed offers version \u201C1.4.2\u201D as an update, but it is not newer than this version, \u201C1.4.2\u201D.");
    QTest::newRow("older version offered as an update") << "1.0" << 99 << -1
        << QStringLiteral("The update feed offers version \u201C1.0\u201D as an update, but it is not newer than this version, \u201C1.4.2\u201D.");
    QTest::newRow("newer version with an old build") << "2.0" << 40 << -1
        << QStringLiteral("The update feed offers version \u201C2.0\u201D with build 40, which is not newer than this build, 40.");
}

void TestUpdateFeed::verdict()
{
    QFETCH(QString, offeredVersion);
    QFETCH(int, offeredBuild);
    QFETCH(int, verdict);
    QFETCH(QString, sentence);

    const ReleaseNumber running = ReleaseNumber::running(QStringLiteral("1.4.2"), QStringLiteral("40"));
    const QByteArray body = QString::fromUtf8(R"({"version":"%1","build":%2,"download_url":"https://brellow.app/d"})")
                                .arg(offeredVersion).arg(offeredBuild).toUtf8();
    const UpdateFeed feed = UpdateFeed::decode(body);
    std::optional<UpdateFeed::Verdict> result;
    QCOMPARE(feedError([&] { result = feed.compare(running); }), sentence);
    if (verdict < 0)
        QVERIFY(!result);
    else
        QCOMPARE(int(result.value()), verdict);
}

void TestUpdateFeed::runningBuildMustParse()
{
    const QString sentence = feedError([] { ReleaseNumber::running(QStringLiteral("1.0-dev"), QStringLiteral("7")); });
    QCOMPARE(sentence, QStringLiteral("This copy of Brellow has the version \u201C1.0-dev\u201D (build \u201C7\u201D), which cannot be compared with the update feed."));
    QVERIFY(!feedError([] { ReleaseNumber::running(QStringLiteral("1.0"), QStringLiteral("x")); }).isEmpty());
    QCOMPARE(ReleaseNumber::running(QStringLiteral("1.0"), QStringLiteral("12")).build, 12);
}

void TestUpdateFeed::feedSources_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https") << "https://updates.brellow.app/linux/feed.json" << true;
    QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/feed.json" << true;
    QTest::newRow("http on another loopback address") << "http://127.3.2.1/feed.json" << true;
    QTest::newRow("http on ::1") << "http://[::1]:8080/feed.json" << true;
    QTest::newRow("http on localhost") << "http://localhost:8080/feed.json" << true;
    QTest::newRow("http elsewhere") << "http://updates.brellow.app/feed.json" << false;
    QTest::newRow("http on a LAN address") << "http://192.168.1.10/feed.json" << false;
    QTest::newRow("http on a name that starts like loopback") << "http://127.0.0.1.example.com/feed.json" << false;
    QTest::newRow("ftp on loopback") << "ftp://127.0.0.1/feed.json" << false;
    QTest::newRow("file") << "file:///tmp/feed.json" << false;
    QTest::newRow("no host") << "https:///feed.json" << false;
}

void TestUpdateFeed::feedSources()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(FeedDownload::isAllowedSource(QUrl(address)), allowed);
    QCOMPARE(feedError([&] { FeedDownload::feedURL(address); }).isEmpty(), allowed);
}

QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_update_feed.moc"
