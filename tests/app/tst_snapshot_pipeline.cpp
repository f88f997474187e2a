// The pieces of the screenshot run that need no window: which arguments start it, the scene
// table over the sample data, the stand-in desktop, the composed picture and its all-or-nothing
// PNG file.
#include "QmlSmoke.h"
#include "snapshot/MenuBarStrip.h"
#include "snapshot/SampleData.h"
#include "snapshot/SceneClock.h"
#include "snapshot/SceneStage.h"
#include "snapshot/SceneTable.h"
#include "snapshot/SnapshotPicture.h"
#include "snapshot/SnapshotRequest.h"
#include "snapshot/StandInDesktop.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<SnapshotRequest>)
Q_DECLARE_METATYPE(Scene::Window)

namespace {

QColor pixel(const QImage &image, QPointF points)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(points.x() * ratio), int(points.y() * ratio));
}

bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A window of `size` points at `ratio`: opaque red, with transparent corners when `radius` > 0.
QImage windowImage(QSize size, qreal ratio, qreal radius = 0)
{
    QImage image(int(size.width() * ratio), int(size.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::red);
    return radius > 0 ? SceneStage::roundedCorners(image, radius) : image;
}

} // namespace

class SnapshotPipelineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As in the run: the software renderer, before any window exists.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void request_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<SnapshotRequest>>("expected");
        const auto request = [](QString scene, QString path, bool dark = false, bool opaque = false) {
            return std::optional<SnapshotRequest>(SnapshotRequest{scene, path, dark, opaque});
        };
        QTest::newRow("none") << QStringList{"brellow"} << std::optional<SnapshotRequest>();
        QTest::newRow("scene and path") << QStringList{"brellow", "--snapshot", "menubar", "out.png"}
                                        << request("menubar", "out.png");
        QTest::newRow("last argument") << QStringList{"brellow", "--dark", "--snapshot"} << std::optional<SnapshotRequest>();
        QTest::newRow("next to last") << QStringList{"brellow", "--snapshot", "menubar"} << std::optional<SnapshotRequest>();
        // Only the first "--snapshot" is looked at: too close to the end, it ends the search.
        QTest::newRow("first too late, no second chance")
            << QStringList{"brellow", "--snapshot", "--snapshot"} << std::optional<SnapshotRequest>();
        QTest::newRow("first one wins") << QStringList{"brellow", "--snapshot", "settings", "a.png", "--snapshot", "menubar", "b.png"}
                                        << request("settings", "a.png");
        QTest::newRow("flags anywhere") << QStringList{"brellow", "--opaque", "--snapshot", "sign-in", "/tmp/x.png", "--dark"}
                                        << request("sign-in", "/tmp/x.png", true, true);
        QTest::newRow("with activation") << QStringList{"brellow", "--activate-extension", "--snapshot", "settings", "s.png"}
                                         << request("settings", "s.png");
        QTest::newRow("case matters") << QStringList{"brellow", "--Snapshot", "settings", "s.png", "--Dark"}
                                      << std::optional<SnapshotRequest>();
        QTest::newRow("dark flag is exact") << QStringList{"brellow", "--snapshot", "settings", "s.png", "--darker"}
                                            << request("settings", "s.png");
        // A flag may itself be the scene or the path: what follows "--snapshot" is taken as is.
        QTest::newRow("flag as scene") << QStringList{"brellow", "--snapshot", "--dark", "s.png"}
                                       << request("--dark", "s.png", true);
    }

    void request()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<SnapshotRequest>, expected);
        QCOMPARE(SnapshotRequest::fromArguments(arguments), expected);
    }

    void sceneNamesInTableOrder()
    {
        const QStringList expected{"signed-out", "signing-in", "disconnected", "connecting", "connected-many", "accounts",
                                   "accounts-multi", "partner", "switching-multi", "empty", "error", "update", "long-names",
                                   "sign-in-approved", "sign-in-link-new", "sign-in-link-multi", "menubar", "sign-in",
                                   "sign-in-typed", "sign-in-link", "sign-in-failed", "settings", "sign-out-alert"};
        QCOMPARE(SceneTable::names(), expected);
    }

    void scenes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("devices"); // -1: no engine status
        QTest::addColumn<int>("signInCase");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<Scene::Window>("window");
        using C = SignIn::Case;
        using W = Scene::Window;
        QTest::newRow("signed-out") << "signed-out" << 0 << false << -1 << int(C::idle) << false << false << W::panel;
        QTest::newRow("signing-in") << "signing-in" << 0 << false << -1 << int(C::showingCode) << false << false << W::panel;
        QTest::newRow("connecting") << "connecting" << 1 << true << -1 << int(C::idle) << false << true << W::panel;
        QTest::newRow("connected-many") << "connected-many" << 1 << true << 12 << int(C::idle) << true << false << W::panel;
        QTest::newRow("accounts-multi") << "accounts-multi" << 3 << true << 12 << int(C::idle) << true << false << W::panel;
        QTest::newRow("switching-multi") << "switching-multi" << 3 << true << -1 << int(C::idle) << false << false << W::panel;
        QTest::newRow("empty") << "empty" << 1 << true << 0 << int(C::idle) << true << false << W::panel;
        QTest::newRow("sign-in-approved") << "sign-in-approved" << 0 << false << -1 << int(C::connecting) << false << false
                                          << W::signInWindow;
        QTest::newRow("sign-in-link-new") << "sign-in-link-new" << 0 << false << -1 << int(C::confirming) << false << false
                                          << W::signInWindow;
        QTest::newRow("sign-in-link-multi") << "sign-in-link-multi" << 1 << true << -1 << int(C::confirming) << true << false
                                            << W::signInWindow;
        QTest::newRow("menubar") << "menubar" << 3 << true << 4 << int(C::idle) << true << false << W::menuBarStrip;
        QTest::newRow("sign-in") << "sign-in" << 0 << false << -1 << int(C::showingCode) << false << false << W::signInWindow;
        QTest::newRow("sign-in-failed") << "sign-in-failed" << 0 << false << -1 << int(C::failed) << false << false
                                        << W::signInWindow;
        QTest::newRow("settings") << "settings" << 1 << true << 4 << int(C::idle) << true << false << W::settingsWindow;
        QTest::newRow("sign-out-alert") << "sign-out-alert" << 1 << true << 4 << int(C::idle) << true << false << W::signOutAlert;
        QTest::newRow("connected") << "connected" << 1 << true << 4 << int(C::idle) << true << false << W::panel;
        QTest::newRow("misspelt") << "setings" << 1 << true << 4 << int(C::idle) << true << false << W::panel;
        QTest::newRow("other case") << "Settings" << 1 << true << 4 << int(C::idle) << true << false << W::panel;
    }

    void scenes()
    {
        QFETCH(QString, name);
        QFETCH(int, accounts);
        QFETCH(bool, active);
        QFETCH(int, devices);
        QFETCH(int, signInCase);
        QFETCH(bool, connected);
        QFETCH(bool, connecting);
        QFETCH(Scene::Window, window);
        const Scene scene = SceneTable::scene(name);
        QCOMPARE(scene.model.accounts.size(), accounts);
        QCOMPARE(scene.model.activeID.has_value(), active);
        if (active)
            QCOMPARE(*scene.model.activeID, scene.model.accounts.first().id);
        QCOMPARE(scene.model.engine ? int(scene.model.engine->devices.size()) : -1, devices);
        QCOMPARE(int(scene.model.signIn.kind()), signInCase);
        QCOMPARE(scene.model.previewConnected, connected);
        QCOMPARE(scene.model.previewConnecting, connecting);
        QCOMPARE(scene.window, window);
    }

    // The default scene is the same picture whatever the unknown name.
    void unknownNamesShowTheConnectedPanel()
    {
        Scene connected = SceneTable::scene(QStringLiteral("connected"));
        Scene misspelt = SceneTable::scene(QStringLiteral("conected"));
        misspelt.name = connected.name;
        QCOMPARE(misspelt, connected);
        QCOMPARE(connected.model.engine, SampleData::homeStatus());
    }

    void sceneExtras()
    {
        const Scene error = SceneTable::scene(QStringLiteral("error"));
        QCOMPARE(error.model.error, QStringLiteral("Cannot reach Brellow. Check your internet connection and try again."));
        QCOMPARE(error.extensionState, ExtensionState::needsApproval());
        QVERIFY(!error.model.engine);
        QCOMPARE(SceneTable::scene(QStringLiteral("update")).pendingUpdate, QStringLiteral("1.1.1"));
        QCOMPARE(SceneTable::scene(QStringLiteral("switching-multi")).model.switching, SampleData::partnerAccount().title());
        QVERIFY(SceneTable::scene(QStringLiteral("accounts")).showAccounts);
        QVERIFY(SceneTable::scene(QStringLiteral("accounts-multi")).showAccounts);
        QVERIFY(!SceneTable::scene(QStringLiteral("connected")).showAccounts);
        const Scene partner = SceneTable::scene(QStringLiteral("partner"));
        QCOMPARE(partner.model.accounts, QList<Account>{SampleData::partnerAccount()});
        QCOMPARE(partner.model.activeID, SampleData::partnerAccount().id);
        QCOMPARE(partner.model.engine, SampleData::partnerStatus());
        const Scene failed = SceneTable::scene(QStringLiteral("sign-in-failed"));
        QCOMPARE(failed.model.signIn.message(), QStringLiteral("The code expired before it was approved. Get a new code and try again."));
        QVERIFY(!failed.model.signIn.client());
        for (const QString name : {"sign-in-link-new", "sign-in-link", "sign-in-link-multi"})
            QCOMPARE(SceneTable::scene(name).model.signIn.client(), QStringLiteral("gridwell"));
        // The two scenes of a link for a computer with one Network are the same picture.
        Scene link = SceneTable::scene(QStringLiteral("sign-in-link"));
        link.name = QStringLiteral("sign-in-link-multi");
        QCOMPARE(link, SceneTable::scene(QStringLiteral("sign-in-link-multi")));
    }

    void sampleStarts()
    {
        const SignInStart prefilled = SampleData::prefilledStart();
        const SignInStart typed = SampleData::typedStart();
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{4}-[A-Z]{4}$")).match(prefilled.userCode).hasMatch());
        QVERIFY(prefilled.prefilled());
        QVERIFY(!typed.prefilled());
        QCOMPARE(typed.userCode, prefilled.userCode);
        QVERIFY(typed.verificationURL.endsWith(QStringLiteral("/connect")));
        QCOMPARE(*prefilled.verificationURIComplete, typed.verificationURL + QStringLiteral("#code=") + typed.userCode);
        QCOMPARE(prefilled.host(), typed.host());
        QCOMPARE(typed.interval, 5);
        QVERIFY(prefilled.deviceCode.isEmpty());
    }

    void sampleAccounts()
    {
        const QList<Account> three = SampleData::threeAccountList();
        QCOMPARE(three.size(), 3);
        QSet<QString> ids;
        for (const Account &account : three) {
            QVERIFY(account.network->endsWith(QStringLiteral(".lk.internal")));
            QCOMPARE(account.memberName, SampleData::memberName());
            QVERIFY(QUuid::fromString(account.id).toString(QUuid::WithoutBraces) == account.id);
            ids << account.id;
        }
        QCOMPARE(ids.size(), 3);
        QCOMPARE(three[1].created, three[0].created.addSecs(60));
        QCOMPARE(three[2].created, three[0].created.addSecs(120));
        QCOMPARE(three[0].created.toSecsSinceEpoch(), 1764590000);
        QCOMPARE(three[1].partner(), QStringLiteral("Gridwell"));
        QCOMPARE(three[2].memberEmail, three[0].memberEmail);
        QVERIFY(!three[2].deviceName && !three[2].address);
        const Account longNames = SampleData::longNamesAccount();
        QCOMPARE(longNames.network->size(), 47);
        QCOMPARE(longNames.title().size(), 35);
        QCOMPARE(longNames.memberEmail->size(), 45);
    }

    void sampleStatuses()
    {
        const EngineStatus busy = SampleData::busyStatus();
        QCOMPARE(busy.devices.size(), 12);
        QCOMPARE(busy.services.size(), 7);
        QCOMPARE(busy.devices.mid(0, 4), SampleData::homeStatus().devices);
        QCOMPARE(busy.services[1].address, QStringLiteral("100.64.0.6")); // at the offline build machine
        QCOMPARE(busy.self->os, QStringLiteral("linux"));
        // Every status survives its own document form: the panel would show what the engine sends.
        for (const EngineStatus &status : {SampleData::homeStatus(), busy, SampleData::partnerStatus(), SampleData::longNamesStatus()}) {
            QCOMPARE(EngineStatus::fromJson(status.toJson()), status);
            for (const auto &device : status.devices)
                QCOMPARE(device.dnsName, device.name + QLatin1Char('.') + *status.networkDomain);
        }
        const EngineStatus longNames = SampleData::longNamesStatus();
        QCOMPARE(longNames.devices[0].name.size(), 32);
        QCOMPARE(longNames.devices[1].name.size(), 34);
        QCOMPARE(longNames.services[0].name.size(), 35);
    }

    void standInDesktop_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("topLeft");
        QTest::addColumn<QColor>("bottomRight");
        QTest::addColumn<QColor>("leftCircle");
        QTest::addColumn<QColor>("rightCircle");
        QTest::addColumn<QColor>("roundedRectOverGradient");
        QTest::newRow("light") << false << QColor(0xC9D8DE) << QColor(0xE6E1D8) << QColor(0x7FB3C2) << QColor(0xE8C79A) << QColor(0xFFFFFF);
        QTest::newRow("dark") << true << QColor(0x15232A) << QColor(0x1E2A33) << QColor(0x23525E) << QColor(0x5A4A2E) << QColor(0x2E3B44);
    }

    void standInDesktop()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, topLeft);
        QFETCH(QColor, bottomRight);
        QFETCH(QColor, leftCircle);
        QFETCH(QColor, rightCircle);
        QFETCH(QColor, roundedRectOverGradient);
        const QSize size(1400, 1000);
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        StandInDesktop(dark).paint(painter, QRectF(QPointF(0, 0), size));
        painter.end();
        const QPointF centre(700, 500);
        QVERIFY(near(image.pixelColor(0, 0), topLeft, 3));
        QVERIFY(near(image.pixelColor(1399, 999), bottomRight, 3));
        QVERIFY(near(pixel(image, centre + QPointF(-250, -170)), leftCircle));
        QVERIFY(near(pixel(image, centre + QPointF(-250 - 185, -170)), leftCircle)); // inside its 190 radius
        QVERIFY(!near(pixel(image, centre + QPointF(-250 - 195, -170)), leftCircle, 8));
        QVERIFY(near(pixel(image, centre + QPointF(290, 190)), rightCircle));
        QVERIFY(near(pixel(image, centre + QPointF(290, 190 + 155)), rightCircle));
        QVERIFY(!near(pixel(image, centre + QPointF(290, 190 + 165)), rightCircle, 8));
        // The rounded rectangle is translucent: between the gradient beside it and its own colour.
        const QColor rect = pixel(image, centre + QPointF(-170 - 100, 200));
        const QColor beside = pixel(image, centre + QPointF(-170 - 160, 200));
        const qreal opacity = dark ? 0.6 : 0.7;
        const auto mixed = [&](int own, int under) { return int(std::lround(own * opacity + under * (1 - opacity))); };
        QVERIFY2(std::abs(rect.red() - mixed(roundedRectOverGradient.red(), beside.red())) <= 3, qPrintable(rect.name()));
        QVERIFY(std::abs(rect.blue() - mixed(roundedRectOverGradient.blue(), beside.blue())) <= 3);
        // Its corners are cut at a radius of 44: the very corner shows the gradient only.
        const QColor cutCorner = pixel(image, centre + QPointF(-170 - 148, 200 - 68));
        QVERIFY(near(cutCorner, pixel(image, centre + QPointF(-170 - 152, 200 - 68)), 3));
        QVERIFY(!near(cutCorner, pixel(image, centre + QPointF(-170 - 130, 200 - 50)), 8));
    }

    void composedPicture_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << QSize(340, 212) << 1.0;
        QTest::newRow("2x") << QSize(460, 301) << 2.0;
        QTest::newRow("1.5x") << QSize(200, 100) << 1.5;
    }

    void composedPicture()
    {
        QFETCH(QSize, window);
        QFETCH(qreal, ratio);
        for (bool dark : {false, true}) {
            const QImage picture = SnapshotPicture::compose(windowImage(window, ratio, 12), dark);
            QCOMPARE(picture.size(), QSize(int(std::lround((window.width() + 72) * ratio)), int(std::lround((window.height() + 72) * ratio))));
            QCOMPARE(picture.devicePixelRatio(), ratio);
            QVERIFY(!picture.hasAlphaChannel());
            // The window sits 36 points in, whole.
            QCOMPARE(pixel(picture, {36.5, 36 + window.height() / 2.0}), QColor(Qt::red));
            QCOMPARE(pixel(picture, {36 + window.width() - 0.5, 36 + window.height() / 2.0}), QColor(Qt::red));
            // Its cut corner shows the desktop, darkened by the shadow; below the window the shadow
            // fades into the desktop towards the picture's edge.
            const QColor corner = pixel(picture, {36.5, 36.5});
            QVERIFY2(corner.red() - corner.green() < 60, qPrintable(corner.name())); // not the red window
            const QColor justBelow = pixel(picture, {36 + window.width() / 2.0, 36.0 + window.height() + 4});
            const QColor edge = pixel(picture, {36 + window.width() / 2.0, window.height() + 71.5});
            QVERIFY2(justBelow.lightness() < edge.lightness(), qPrintable(justBelow.name() + edge.name()));
            // The picture is the same for the same window.
            QCOMPARE(SnapshotPicture::compose(windowImage(window, ratio, 12), dark), picture);
        }
        QVERIFY(SnapshotPicture::compose(windowImage(window, ratio), false) != SnapshotPicture::compose(windowImage(window, ratio), true));
    }

    // A window is as tall as its laid-out content: text that wraps at the window's width and
    // rows laid out late are inside the picture, and the bottom padding is empty.
    void windowsAreNotCutOff_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<int>("width"); // 0: the content's own
        for (const QString name : {"sign-in-approved", "sign-in-link-new", "sign-in-link-multi", "sign-in", "sign-in-typed",
                                   "sign-in-link", "sign-in-failed"})
            QTest::newRow(qPrintable(name)) << name << 340;
        QTest::newRow("settings") << "settings" << 460;
        QTest::newRow("menubar") << "menubar" << 0;
    }

    void windowsAreNotCutOff()
    {
        QFETCH(QString, scene);
        QFETCH(int, width);
        SceneClock clock;
        clock.install();
        SceneStage stage(SceneTable::scene(scene), clock);
        const QImage image = stage.render(*QGuiApplication::primaryScreen());
        QVERIFY(!image.isNull());
        if (width)
            QCOMPARE(image.deviceIndependentSize().width(), qreal(width));
        // The last six points of rows, away from the rounded corners, hold one colour only.
        const qreal ratio = image.devicePixelRatio();
        const QRgb ground = image.pixel(int(20 * ratio), image.height() - 1);
        for (int y = image.height() - int(6 * ratio); y < image.height(); ++y) {
            for (int x = int(20 * ratio); x < image.width() - int(20 * ratio); ++x)
                QVERIFY2(image.pixel(x, y) == ground, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        }
        // And the content reaches near the bottom: the window is not taller than its content.
        bool inked = false;
        for (int y = image.height() - int(30 * ratio); y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = image.pixel(x, y) != ground && qAlpha(image.pixel(x, y)) == 255;
        }
        QVERIFY(inked);
    }

    // The strip: four captioned images in the tray's order, a divider 28 points high, then the
    // label with two or more Networks, padded 18 and 10 points, loaded without a QML warning.
    void menuBarStrip()
    {
        QmlSmoke smoke;
        SceneClock clock;
        SceneStage stage(SceneTable::scene(QStringLiteral("menubar")), clock);
        QQuickItem *strip = smoke.load(QStringLiteral("MenuBarStrip"), MenuBarStrip::properties(stage.model()));
        QVERIFY(strip);
        QML_SMOKE_NO_WARNINGS(smoke);
        const QStringList captions{"Connected", "Relayed", "Connecting", "Disconnected"};
        QStringList shown;
        for (const MenuBarStrip::Column &column : MenuBarStrip::columns())
            shown << column.caption;
        QCOMPARE(shown, captions);
        qreal lastX = 0;
        for (const QString &caption : captions) {
            QQuickItem *text = smoke.findText(caption);
            QVERIFY2(text, qPrintable(caption));
            QCOMPARE(text->property("font").value<QFont>().pixelSize(), 10);
            const qreal x = text->mapToItem(strip, QPointF(0, 0)).x();
            QVERIFY(x > lastX);
            lastX = x;
        }
        QQuickItem *first = smoke.findByObjectName(QStringLiteral("column-connected"));
        QVERIFY(first);
        QCOMPARE(first->mapToItem(strip, QPointF(0, 0)).x(), 18.0);
        QQuickItem *divider = smoke.findByObjectName(QStringLiteral("divider"));
        QVERIFY(divider);
        QCOMPARE(divider->height(), 28.0);
        QVERIFY(divider->mapToItem(strip, QPointF(0, 0)).x() > lastX);
        QQuickItem *title = smoke.findText(SampleData::homeAccount().title());
        QVERIFY(title);
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), 13);
        QVERIFY(smoke.findText(QStringLiteral("2+ Networks")));
        QVERIFY(title->mapToItem(strip, QPointF(0, 0)).x() > divider->mapToItem(strip, QPointF(0, 0)).x());
        QQuickItem *networks = smoke.findByObjectName(QStringLiteral("networks"));
        QVERIFY(networks);
        QCOMPARE(networks->mapToItem(strip, QPointF(networks->width(), 0)).x() + 18, strip->implicitWidth());
        int images = 0;
        for (QQuickItem *item : smoke.items()) {
            if (item->inherits("TrayImage")) {
                ++images;
                QCOMPARE(item->size(), QSizeF(18, 18));
            }
        }
        QCOMPARE(images, 5);
    }

    void pngReplacesAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
        old.close();
        const QImage picture = SnapshotPicture::compose(windowImage({100, 50}, 2), false);
        QVERIFY(SnapshotPicture::writePng(picture, path));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage read = reader.read();
        QCOMPARE(read.size(), QSize(344, 244));
        QCOMPARE(read.convertToFormat(QImage::Format_RGB32).pixel(100, 100), picture.pixel(100, 100));
    }

    void pngFailureLeavesNoFile_data()
    {
        QTest::addColumn<QString>("where"); // relative to a fresh directory
        QTest::newRow("missing directory") << "missing/shot.png";
        QTest::newRow("under a file") << "file/shot.png";
        QTest::newRow("a directory") << ".";
        QTest::newRow("empty path") << "";
    }

    void pngFailureLeavesNoFile()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = where.isEmpty() ? QString() : dir.filePath(where);
        QVERIFY(!SnapshotPicture::writePng(SnapshotPicture::compose(windowImage({100, 50}, 1), false), path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("file")});
    }
};

QTEST_MAIN(SnapshotPipelineTest)
#include "tst_snapshot_pipeline.moc"
