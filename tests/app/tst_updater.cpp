// Update checks end to end: the Updater over the real feed framework, reading feeds from a local
// HTTP server through the real network stack, with the real update window loaded offscreen.
// Opened pages are captured through the desktop's own URL-handler routing, so nothing reaches a
// browser.
#include "BuildSettings.h"
#include "FeedServer.h"
#include "defaults/Defaults.h"
#include "update/FeedUpdateFramework.h"
#include "update/UpdateWindow.h"
#include "update/Updater.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace std::chrono_literals;

// Receives the URLs the application asks the desktop to open.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

namespace {

const QString runningVersion = QStringLiteral("1.4.2");
const QString runningBuild = QStringLiteral("40");
const QUrl downloadPage(QStringLiteral("https://brellow.app/download/linux/2.0.0"));
const QStringList capturedSchemes = {QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("ftp"), QStringLiteral("file")};

QByteArray feed(const QString &version, int build, const QString &downloadURL = downloadPage.toString())
{
    return QString::fromUtf8(R"({"version":"%1","build":%2,"notes":"Faster sign-in.\nFewer prompts.","download_url":"%3","published":"2026-11-30"})")
        .arg(version)
        .arg(build)
        .arg(downloadURL)
        .toUtf8();
}

const QByteArray newerFeed = feed(QStringLiteral("2.0.0"), 50);
const QByteArray currentFeed = feed(runningVersion, runningBuild.toInt());

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void doesNothingBeforeStart();
    void startsOnceAndChecksOnceAfterTheDelay();
    void firstCheckRunsWhenItsWaitIsCutShort();
    void noSecondCheckWhileAnOfferIsOpen();
    void scheduledChecksRepeat();
    void backgroundCheckFindingNothingShowsNothing();
    void backgroundOfferIsShownAndBroughtForward();
    void remindLaterSetsPendingUntilACheckFindsNothing();
    void closingTheOfferRemindsLater();
    void skipThisVersionSilencesLaterBackgroundChecks();
    void installOpensTheDownloadPage();
    void installThatCannotOpenKeepsTheOffer();
    void userCanCancelACheck();
    void failingFeedsChangeNothing_data();
    void failingFeedsChangeNothing();
    void refusedFeedAddresses_data();
    void refusedFeedAddresses();
    void feedAddressComesFromTheBuildUnlessOverridden();

private:
    std::unique_ptr<Updater> makeUpdater(std::chrono::milliseconds firstCheckDelay = 1h, std::chrono::milliseconds interval = 1h);
    // Brings `updater` to a postponed "2.0.0" through a real offer and "Remind Me Later".
    bool postpone(Updater &updater);

    static UpdateWindow *windowOf(const Updater &updater);
    static QString textOf(const Updater &updater, const char *objectName);
    static bool click(const Updater &updater, const char *objectName);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_defaultsPath;
    std::unique_ptr<FeedServer> m_server;
    UrlSink m_sink;
    int m_controllersMade = 0;
};

void TestUpdater::initTestCase()
{
    for (const QString &scheme : capturedSchemes)
        QDesktopServices::setUrlHandler(scheme, &m_sink, "open");
}

void TestUpdater::cleanupTestCase()
{
    for (const QString &scheme : capturedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestUpdater::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaultsPath = m_dir->filePath(QStringLiteral("update.json"));
    m_server = std::make_unique<FeedServer>();
    m_server->serve(currentFeed);
    qputenv(Updater::feedURLEnvironmentVariable, m_server->url().toEncoded());
    m_controllersMade = 0;
    m_sink.opened.clear();
}

void TestUpdater::cleanup()
{
    // Let tasks that were cancelled with their Updater wake up and end.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_server.reset();
    m_dir.reset();
    qunsetenv(Updater::feedURLEnvironmentVariable);
}

std::unique_ptr<Updater> TestUpdater::makeUpdater(std::chrono::milliseconds firstCheckDelay, std::chrono::milliseconds interval)
{
    auto factory = [this, interval](UpdaterDelegate *updaterDelegate, UserDriverDelegate *userDriverDelegate) -> std::unique_ptr<UpdateFramework> {
        ++m_controllersMade;
        FeedUpdateConfiguration configuration;
        configuration.checkInterval = interval;
        configuration.currentVersion = runningVersion;
        configuration.currentBuild = runningBuild;
        return std::make_unique<FeedUpdateFramework>(true, updaterDelegate, userDriverDelegate, Defaults(m_defaultsPath), configuration);
    };
    return std::make_unique<Updater>(factory, firstCheckDelay);
}

UpdateWindow *TestUpdater::windowOf(const Updater &updater)
{
    auto *framework = qobject_cast<FeedUpdateFramework *>(updater.controller());
    return framework ? framework->window() : nullptr;
}

QString TestUpdater::textOf(const Updater &updater, const char *objectName)
{
    UpdateWindow *window = windowOf(updater);
    QObject *item = window && window->view() ? window->view()->findChild<QObject *>(QLatin1String(objectName)) : nullptr;
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(objectName));
}

bool TestUpdater::click(const Updater &updater, const char *objectName)
{
    UpdateWindow *window = windowOf(updater);
    QQuickWindow *view = window ? window->view() : nullptr;
    if (!view || !QTest::qWaitForWindowExposed(view))
        return false;
    auto *button = view->findChild<QQuickItem *>(QLatin1String(objectName));
    if (!button || !QTest::qWaitFor([button] { return button->isVisible(); }))
        return false;
    // Lay the window out for its current phase (parents before children) before aiming.
    view->contentItem()->ensurePolished();
    for (QQuickItem *item : view->contentItem()->findChildren<QQuickItem *>())
        item->ensurePolished();
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

bool TestUpdater::postpone(Updater &updater)
{
    m_server->serve(newerFeed);
    updater.checkForUpdates();
    if (!QTest::qWaitFor([&] { return windowOf(updater)->phase() == UpdateWindow::Phase::offering; }))
        return false;
    if (!click(updater, "remindLaterButton"))
        return false;
    return QTest::qWaitFor([&] { return updater.pending() == u"2.0.0" && updater.canCheck(); });
}

void TestUpdater::doesNothingBeforeStart()
{
    auto updater = makeUpdater(50ms, 100ms);
    m_server->serve(newerFeed);
    QVERIFY(!updater->canCheck());
    updater->checkForUpdates();
    QTest::qWait(400); // well past both delays
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(m_controllersMade, 0);
    QVERIFY(!updater->controller());
    QVERIFY(!updater->canCheck());
    QVERIFY(updater->pending().isEmpty());
}

void TestUpdater::startsOnceAndChecksOnceAfterTheDelay()
{
    constexpr auto delay = 200ms;
    auto updater = makeUpdater(delay);
    QSignalSpy canCheckChanges(updater.get(), &Updater::canCheckChanged);
    QElapsedTimer clock;
    qint64 firstRequestAt = -1;
    connect(m_server.get(), &FeedServer::requested, this, [&] {
        if (firstRequestAt < 0)
            firstRequestAt = clock.elapsed();
    });

    clock.start();
    updater->start();
    UpdateFramework *controller = updater->controller();
    QVERIFY(controller);
    QVERIFY(updater->canCheck());
    QCOMPARE(canCheckChanges.count(), 1);

    updater->start();
    QCOMPARE(m_controllersMade, 1);
    QCOMPARE(updater->controller(), controller);

    QTRY_COMPARE(m_server->requestCount(), 1);
    QVERIFY2(firstRequestAt >= delay.count() - 5, qPrintable(QString::number(firstRequestAt)));
    QTest::qWait(4 * delay.count());
    QCOMPARE(m_server->requestCount(), 1);
}

void TestUpdater::firstCheckRunsWhenItsWaitIsCutShort()
{
    auto updater = makeUpdater(1h);
    updater->start();
    updater->cutFirstCheckWaitShort();
    QTRY_COMPARE(m_server->requestCount(), 1);
}

void TestUpdater::noSecondCheckWhileAnOfferIsOpen()
{
    constexpr auto delay = 300ms;
    auto updater = makeUpdater(delay);
    m_server->serve(newerFeed);
    updater->start();
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    QVERIFY(!updater->canCheck());
    QTest::qWait(3 * delay.count()); // the first background check is due meanwhile
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
}

void TestUpdater::scheduledChecksRepeat()
{
    constexpr auto interval = 250ms;
    auto updater = makeUpdater(1h, interval);
    QElapsedTimer clock;
    QList<qint64> requestTimes;
    connect(m_server.get(), &FeedServer::requested, this, [&] { requestTimes << clock.elapsed(); });

    clock.start();
    updater->start();
    QTRY_VERIFY_WITH_TIMEOUT(requestTimes.size() >= 3, 10000);
    // One check per interval, never two at once (the margin absorbs the network's jitter).
    QVERIFY(requestTimes[0] >= interval.count() - 5);
    for (qsizetype i = 1; i < requestTimes.size(); ++i)
        QVERIFY2(requestTimes[i] - requestTimes[i - 1] >= interval.count() / 2, qPrintable(QString::number(requestTimes[i] - requestTimes[i - 1])));
}

void TestUpdater::backgroundCheckFindingNothingShowsNothing()
{
    auto updater = makeUpdater();
    updater->start();
    QVERIFY(postpone(*updater));
    m_server->serve(currentFeed);
    QSignalSpy windowChanges(windowOf(*updater), &UpdateWindow::changed);
    updater->cutFirstCheckWaitShort();
    QTRY_VERIFY(updater->pending().isEmpty());
    QVERIFY(updater->canCheck());
    QCOMPARE(windowChanges.count(), 0);
    QVERIFY(!windowOf(*updater)->isVisible());
}

void TestUpdater::backgroundOfferIsShownAndBroughtForward()
{
    auto updater = makeUpdater();
    m_server->serve(newerFeed);
    updater->start();
    updater->cutFirstCheckWaitShort();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    QQuickWindow *view = windowOf(*updater)->view();
    QVERIFY(view && view->isVisible());
    QVERIFY(!updater->canCheck());
    QVERIFY(updater->pending().isEmpty()); // nothing is postponed until the user says so
    QCOMPARE(textOf(*updater, "message"),
             QStringLiteral("Brellow 2.0.0 is now available; you have 1.4.2. Install opens its download page in your browser."));

    // Another window takes the focus (once the offer's own activation is through); the menu's
    // "Update to…" brings the open offer back to the front instead of checking again.
    QTRY_VERIFY(view->isActive());
    QCoreApplication::processEvents();
    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    QTRY_VERIFY(other.isActive());
    QVERIFY(!view->isActive());
    updater->checkForUpdates();
    QTRY_VERIFY(view->isActive());
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
}

void TestUpdater::remindLaterSetsPendingUntilACheckFindsNothing()
{
    auto updater = makeUpdater();
    updater->start();
    m_server->serve(newerFeed);
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    QVERIFY(!updater->canCheck());
    QCOMPARE(textOf(*updater, "headline"), QStringLiteral("A new version of Brellow is available!"));
    QCOMPARE(textOf(*updater, "message"),
             QStringLiteral("Brellow 2.0.0 is now available; you have 1.4.2. Install opens its download page in your browser."));
    QCOMPARE(textOf(*updater, "notes"), QStringLiteral("Faster sign-in.\nFewer prompts."));

    QVERIFY(click(*updater, "remindLaterButton"));
    QTRY_COMPARE(updater->pending(), QStringLiteral("2.0.0"));
    QVERIFY(!windowOf(*updater)->isVisible());
    QVERIFY(updater->canCheck());
    QVERIFY(m_sink.opened.isEmpty());

    m_server->serve(currentFeed);
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::upToDate);
    QCOMPARE(updater->pending(), QString());
    QCOMPARE(textOf(*updater, "headline"), QStringLiteral("You\u2019re up to date!"));
    QCOMPARE(textOf(*updater, "message"), QStringLiteral("Brellow 1.4.2 is the newest version available."));
    QVERIFY(click(*updater, "okButton"));
    QTRY_VERIFY(!windowOf(*updater)->isVisible());
    QVERIFY(updater->canCheck());
}

void TestUpdater::closingTheOfferRemindsLater()
{
    auto updater = makeUpdater();
    updater->start();
    m_server->serve(newerFeed);
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    windowOf(*updater)->view()->close();
    QTRY_COMPARE(updater->pending(), QStringLiteral("2.0.0"));
    QVERIFY(!windowOf(*updater)->isVisible());
    QVERIFY(updater->canCheck());
}

void TestUpdater::skipThisVersionSilencesLaterBackgroundChecks()
{
    auto updater = makeUpdater();
    updater->start();
    QVERIFY(postpone(*updater));
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    QVERIFY(click(*updater, "skipButton"));
    QTRY_VERIFY(updater->canCheck());
    QCOMPARE(updater->pending(), QString());
    QVERIFY(m_sink.opened.isEmpty());
    QCOMPARE(Defaults(m_defaultsPath).string(FeedUpdateFramework::skippedVersionKey), std::optional<QString>(QStringLiteral("2.0.0")));

    // The next run remembers: its background check of the same version shows nothing.
    updater.reset();
    auto next = makeUpdater();
    next->start();
    const int before = m_server->requestCount();
    next->cutFirstCheckWaitShort();
    QTRY_COMPARE(m_server->requestCount(), before + 1);
    QTRY_VERIFY(next->canCheck());
    QVERIFY(!windowOf(*next)->view()); // never shown
    QCOMPARE(next->pending(), QString());

    // A check the user asks for still offers it.
    next->checkForUpdates();
    QTRY_COMPARE(windowOf(*next)->phase(), UpdateWindow::Phase::offering);
}

void TestUpdater::installOpensTheDownloadPage()
{
    auto updater = makeUpdater();
    updater->start();
    QVERIFY(postpone(*updater));
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    QVERIFY(click(*updater, "installButton"));
    QTRY_COMPARE(m_sink.opened, QList<QUrl>{downloadPage});
    QCOMPARE(updater->pending(), QString());
    QVERIFY(!windowOf(*updater)->isVisible());
    QVERIFY(updater->canCheck());
    QVERIFY(!Defaults(m_defaultsPath).contains(FeedUpdateFramework::skippedVersionKey));
}

void TestUpdater::installThatCannotOpenKeepsTheOffer()
{
    auto updater = makeUpdater();
    updater->start();
    QVERIFY(postpone(*updater));
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);

    // A handler that cannot take the page: the desktop reports that nothing was opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_sink, "missingSlot");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    const bool clicked = click(*updater, "installButton");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_sink, "open");
    QVERIFY(clicked);

    QTRY_COMPARE(textOf(*updater, "notice"), QStringLiteral("Brellow could not open the download page https://brellow.app/download/linux/2.0.0."));
    QCOMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::offering);
    QCOMPARE(updater->pending(), QStringLiteral("2.0.0"));

    // The offer still works.
    QVERIFY(click(*updater, "installButton"));
    QTRY_COMPARE(m_sink.opened, QList<QUrl>{downloadPage});
    QCOMPARE(updater->pending(), QString());
}

void TestUpdater::userCanCancelACheck()
{
    auto updater = makeUpdater();
    updater->start();
    QVERIFY(postpone(*updater));
    m_server->hold();
    const int before = m_server->requestCount();
    updater->checkForUpdates();
    QCOMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::checking);
    QCOMPARE(textOf(*updater, "headline"), QStringLiteral("Checking for updates\u2026"));
    QTRY_COMPARE(m_server->requestCount(), before + 1);
    QVERIFY(click(*updater, "cancelButton"));
    QTRY_VERIFY(updater->canCheck());
    QVERIFY(!windowOf(*updater)->isVisible());
    QCOMPARE(updater->pending(), QStringLiteral("2.0.0"));
}

void TestUpdater::failingFeedsChangeNothing_data()
{
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sentence");

    const QByteArray noLocation;
    QTest::newRow("unreachable") << true << 200 << noLocation << QByteArray()
                                 << "The update feed could not be loaded. Could not connect to the server.";
    QTest::newRow("404") << false << 404 << noLocation << QByteArray("not here") << "The update feed answered with HTTP status 404.";
    QTest::newRow("500 with a feed body") << false << 500 << noLocation << newerFeed << "The update feed answered with HTTP status 500.";
    QTest::newRow("empty body") << false << 200 << noLocation << QByteArray() << "The update feed is empty.";
    QTest::newRow("not JSON") << false << 200 << noLocation << QByteArray("<html>Maintenance</html>") << "The update feed is not valid JSON.";
    QTest::newRow("array") << false << 200 << noLocation << QByteArray("[" + newerFeed + "]") << "The update feed is not a JSON object.";
    QTest::newRow("missing version") << false << 200 << noLocation << QByteArray(R"({"build":50,"download_url":"https://brellow.app/d"})")
                                     << QStringLiteral("The update feed\u2019s \u201Cversion\u201D member is missing or of the wrong type.");
    QTest::newRow("version abc") << false << 200 << noLocation << feed(QStringLiteral("abc"), 50)
                                 << QStringLiteral("The update feed\u2019s version \u201C" "abc\u201D is not a version number such as 1.2.3.");
    QTest::newRow("http download page") << false << 200 << noLocation << feed(QStringLiteral("2.0.0"), 50, QStringLiteral("http://brellow.app/d"))
                                        << QStringLiteral("The update feed\u2019s download page \u201Chttp://brellow.app/d\u201D is not an https address.");
    QTest::newRow("download page on another scheme") << false << 200 << noLocation << feed(QStringLiteral("2.0.0"), 50, QStringLiteral("ftp://brellow.app/d"))
                                                     << QStringLiteral("The update feed\u2019s download page \u201C" "ftp://brellow.app/d\u201D is not an https address.");
    QTest::newRow("our own version offered as an update") << false << 200 << noLocation << feed(runningVersion, 41)
        << QStringLiteral("The update feed offers version \u201C" "1.4.2\u201D as an update, but it is not newer than this version, \u201C" "1.4.2\u201D.");
    QTest::newRow("older version offered as an update") << false << 200 << noLocation << feed(QStringLiteral("1.3.9"), 99)
        << QStringLiteral("The update feed offers version \u201C" "1.3.9\u201D as an update, but it is not newer than this version, \u201C" "1.4.2\u201D.");
    QTest::newRow("10 MB body") << false << 200 << noLocation << QByteArray(R"({"notes":")" + QByteArray(10 * 1024 * 1024, 'a') + R"("})")
                                << "The update feed is larger than 1 MiB.";
    QTest::newRow("redirect to plain http") << false << 302 << QByteArray("http://updates.example/feed.json") << QByteArray()
                                            << QStringLiteral("The update feed redirected to \u201Chttp://updates.example/feed.json\u201D, which does not use https.");
}

void TestUpdater::failingFeedsChangeNothing()
{
    QFETCH(bool, unreachable);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, body);
    QFETCH(QString, sentence);

    QVERIFY(Defaults(m_defaultsPath).setString(FeedUpdateFramework::skippedVersionKey, QStringLiteral("1.9.0")));
    auto updater = makeUpdater();
    updater->start();
    QVERIFY(postpone(*updater));

    if (unreachable)
        qputenv(Updater::feedURLEnvironmentVariable, FeedServer::unreachableURL().toEncoded());
    else
        m_server->serve(body, status, location.isEmpty() ? FeedServer::Headers{} : FeedServer::Headers{{"Location", location}});
    const int before = m_server->requestCount();

    // A check the user started says what went wrong.
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::failed);
    QCOMPARE(textOf(*updater, "headline"), QStringLiteral("The update check failed."));
    QCOMPARE(textOf(*updater, "message"), sentence);
    QCOMPARE(m_server->requestCount(), before + (unreachable ? 0 : 1));
    QVERIFY(click(*updater, "okButton"));
    QTRY_VERIFY(updater->canCheck());
    QVERIFY(!windowOf(*updater)->isVisible());

    // A silent one stays silent.
    QSignalSpy windowChanges(windowOf(*updater), &UpdateWindow::changed);
    updater->controller()->checkForUpdatesInBackground();
    QTRY_VERIFY(updater->canCheck());
    QCOMPARE(windowChanges.count(), 0);

    // Nothing changed.
    QCOMPARE(updater->pending(), QStringLiteral("2.0.0"));
    QVERIFY(m_sink.opened.isEmpty());
    QCOMPARE(Defaults(m_defaultsPath).string(FeedUpdateFramework::skippedVersionKey), std::optional<QString>(QStringLiteral("1.9.0")));
}

void TestUpdater::refusedFeedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("sentence");

    QTest::newRow("plain http to another host") << "http://updates.example/feed.json"
                                                << QStringLiteral("The update feed address \u201Chttp://updates.example/feed.json\u201D does not use https.");
    QTest::newRow("ftp on loopback") << "ftp://127.0.0.1/feed.json"
                                     << QStringLiteral("The update feed address \u201C" "ftp://127.0.0.1/feed.json\u201D does not use https.");
    QTest::newRow("not an address") << "feed.json" << QStringLiteral("The update feed address \u201C" "feed.json\u201D is not valid.");
}

void TestUpdater::refusedFeedAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, sentence);

    auto updater = makeUpdater();
    updater->start();
    qputenv(Updater::feedURLEnvironmentVariable, address.toUtf8());
    updater->checkForUpdates();
    QTRY_COMPARE(windowOf(*updater)->phase(), UpdateWindow::Phase::failed);
    QCOMPARE(textOf(*updater, "message"), sentence);
    QCOMPARE(m_server->requestCount(), 0);
}

void TestUpdater::feedAddressComesFromTheBuildUnlessOverridden()
{
    Updater updater(nullptr);
    QCOMPARE(updater.feedURLString(), m_server->url().toString());
    qunsetenv(Updater::feedURLEnvironmentVariable);
    QCOMPARE(updater.feedURLString(), QString::fromLatin1(BuildSettings::updateFeedURL));
}

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
