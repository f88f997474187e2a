// The product mark's path and fill rule, the brand tile and application icon drawn from it, the
// four tray images, the tray label, and the small marks' looks.

#include "QmlSmoke.h"
#include "ui/Appearance.h"
#include "ui/MarkLooks.h"
#include "ui/MenuIcon.h"
#include "ui/Palette.h"
#include "ui/SpanMarkPath.h"

#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

using Role = Palette::Role;

namespace {

// Fills the mark's path in black on a transparent image. Antialiasing is left off, so a pixel
// comes out either opaque or empty and filledAt gets a clear answer even near an edge.
QImage drawnPath(const QSize &size, const QRectF &rect)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels; without this clear, grid points that
    // should be empty could read as filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // fillPath follows the fill rule stored in the path itself, so a changed rule can show up here
    // as wrongly filled or empty grid points.
    painter.fillPath(spanMarkPath(rect), Qt::black);
    return image;
}

// Draws an SVG stretched over a size × size square. A file that cannot be loaded gives a null
// image, which callers have to check before they read pixels.
QImage rendered(const QString &svgPath, int size)
{
    QSvgRenderer renderer(svgPath);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

// Grid points of the mark (18 × 18) that must be filled or empty.
struct GridPoint
{
    // Passed to QVERIFY2 as the failure message, so a failing point is reported by its place in
    // the mark rather than by its coordinates.
    const char *what;
    // In grid units, with y growing downwards. A test multiplies by its own unit and adds its own
    // origin to get a pixel.
    qreal x;
    qreal y;
    bool filled;
};

const GridPoint markPoints[] = {
    {"beam, middle", 9, 5.4, true},
    {"beam, left overhang", 1.5, 5.4, true},
    {"beam, right overhang", 16.5, 5.4, true},
    {"block, above the arch", 9, 7.0, true},
    {"block, left pillar", 3.9, 12.6, true},
    {"block, right pillar", 14.1, 12.6, true},
    {"inside the arch, top", 9, 8.2, false},
    {"inside the arch, middle", 9, 11.0, false},
    {"inside the arch, bottom left", 5.6, 13.3, false},
    {"under the left overhang", 1.5, 9.0, false},
    {"under the right overhang", 16.5, 9.0, false},
    {"above the beam", 9, 3.0, false},
    {"below the block", 9, 15.0, false},
    {"corner", 0.5, 0.5, false},
};

// toPoint rounds to the nearest pixel, so (7.5, 54) reads pixel (8, 54). The point must lie inside
// the image. More than half opaque counts as filled.
bool filledAt(const QImage &image, QPointF at)
{
    return qAlpha(image.pixel(at.toPoint())) > 127;
}

// pixel() gives the colour with premultiplication undone, and fromRgba keeps its alpha, which the
// plain QColor(QRgb) constructor would drop. The alpha lets near() tell a transparent pixel from a
// black one.
QColor pixelColour(const QImage &image, QPointF at)
{
    return QColor::fromRgba(image.pixel(at.toPoint()));
}

// Compares channel by channel, alpha included, and one channel out of range is enough to fail.
// With the default tolerance 100 matches 103 but not 104, which leaves room for rounding in the
// renderer.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The tray image tests loop over this list, so a state left out of it goes unchecked there.
// trayImagesTellStatesApart also uses the position in the list to name the state of an image.
const MenuIcon::State allStates[] = {MenuIcon::State::connected, MenuIcon::State::disconnected,
                                     MenuIcon::State::connecting, MenuIcon::State::relayed};

} // namespace

class MarksTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots. A slot with the suffix _data fills the
    // table for the slot of the same name, which then runs once per row, so the two names must
    // stay in step.
    void spanMarkPixels_data();
    void spanMarkPixels();
    void spanMarkComponentPixels();
    void appIconIsTheBrandTile();
    void appIconSizesRenderedFromTheSource();
    void brandTileComponent();
    void trayImagesAreOneColourMasks();
    void trayImagesAtEveryDensity();
    void trayImagesTellStatesApart_data();
    void trayImagesTellStatesApart();
    void missingTrayImageIsEmpty();
    void trayLabelTitle_data();
    void trayLabelTitle();
    void trayAccessibleName_data();
    void trayAccessibleName();
    void accountTile_data();
    void accountTile();
    void statusDot_data();
    void statusDot();
    void primaryButton_data();
    void primaryButton();
    void primaryButtonPressed();
};

// The rows state where the 18 × 18 grid should land in the image, worked out by hand, so the test
// does not repeat the path's own fitting code.
void MarksTest::spanMarkPixels_data()
{
    // QFETCH looks a column up by name and type, so both must match the variables declared in the
    // test.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPointF>("origin"); // of the 18 × 18 grid
    QTest::addColumn<qreal>("unit");
    QTest::newRow("square 180") << QSize(180, 180) << QPointF(0, 0) << 10.0;
    // The shorter side sets the unit: 180 / 18 = 10. The mark is then 180 wide, and (300 - 180) /
    // 2 = 60 is left over on each side.
    QTest::newRow("wide 300 × 180, centred") << QSize(300, 180) << QPointF(60, 0) << 10.0;
    // Here the width is the shorter side: 90 / 18 = 5, and (144 - 90) / 2 = 27 is left above and
    // below.
    QTest::newRow("tall 90 × 144, centred") << QSize(90, 144) << QPointF(0, 27) << 5.0;
}

void MarksTest::spanMarkPixels()
{
    QFETCH(QSize, size);
    QFETCH(QPointF, origin);
    QFETCH(qreal, unit);
    // The path is given the whole image as its rectangle, so scaling and centring are up to
    // spanMarkPath and are part of what is tested.
    const QImage image = drawnPath(size, QRectF(QPointF(0, 0), size));
    // The fill rule has to be set even for an empty rectangle.
    QCOMPARE(spanMarkPath({}).fillRule(), Qt::OddEvenFill);
    for (const GridPoint &point : markPoints) {
        // In the wide row, the middle of the beam (9, 5.4) becomes (60 + 90, 54), which is pixel
        // (150, 54).
        const QPointF at = origin + QPointF(point.x, point.y) * unit;
        QVERIFY2(filledAt(image, at) == point.filled, point.what);
    }
    // Outside the centred grid nothing is drawn.
    if (origin.x() > 0)
        QVERIFY(!filledAt(image, QPointF(origin.x() / 2, origin.y() + 5.4 * unit)));
}

// Checks the same grid points on the QML component as it appears in a window. A window grab has a
// background, so filled and empty are told apart by lightness instead of alpha.
void MarksTest::spanMarkComponentPixels()
{
    QmlSmoke smoke;
    QQuickItem *mark = smoke.load(QStringLiteral("SpanMark"), {{QStringLiteral("color"), QColor(Qt::black)},
                                                               {QStringLiteral("width"), 180},
                                                               {QStringLiteral("height"), 180}});
    QVERIFY(mark);
    QML_SMOKE_NO_WARNINGS(smoke);
    // The mark is black, so an empty point must show something light. White puts the two cases at
    // opposite ends of the lightness scale.
    smoke.window()->setColor(Qt::white);
    const QImage image = smoke.grab();
    // The grab must have one pixel per unit of item size, otherwise the factor of 10 below would
    // point at the wrong pixels.
    QCOMPARE(image.size(), QSize(180, 180));
    for (const GridPoint &point : markPoints) {
        const QColor colour = pixelColour(image, QPointF(point.x, point.y) * 10);
        QVERIFY2((colour.lightness() < 64) == point.filled, point.what);
    }
}

void MarksTest::appIconIsTheBrandTile()
{
    const QString source = QStringLiteral(BRELLOW_SOURCE_DIR "/packaging/icons/app.brellow.Brellow.svg");
    // At 100 pixels a percentage of the tile is also a pixel count, so the 14 % inset is 14 pixels
    // and the mark's unit is (100 - 28) / 18 = 4.
    const QImage icon = rendered(source, 100);
    QVERIFY(!icon.isNull());
    const QColor deep = Palette::resolve(Role::brandDeep, false);
    const QColor light = Palette::resolve(Role::brandLight, false);
    // The mark sits inset by 14 % (a 72-point square from 14, 14: unit 4).
    for (const GridPoint &point : markPoints) {
        // The middle of the beam (9, 5.4) becomes (14 + 36, 14 + 21.6), read at pixel (50, 36).
        // Points outside the mark must show the tile's own colour, not transparency.
        const QPointF at = QPointF(14, 14) + QPointF(point.x, point.y) * 4;
        QVERIFY2(near(pixelColour(icon, at), point.filled ? light : deep), point.what);
    }
    // The corners are rounded away (radius 22 %).
    QCOMPARE(qAlpha(icon.pixel(1, 1)), 0);
    // Pixels run from 0 to 99, so 98 is as far from the bottom right corner as 1 is from the top
    // left.
    QCOMPARE(qAlpha(icon.pixel(98, 98)), 0);
    // Halfway along the top edge the tile must still be solid, which shows that only the corners
    // are cut and the tile has no margin.
    QVERIFY(near(pixelColour(icon, QPointF(50, 2)), deep));
}

// Runs the real icon tool as a separate process and compares its PNG files with the same SVG drawn
// here. The tool has to be built before this test can pass.
void MarksTest::appIconSizesRenderedFromTheSource()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString tool = QStringLiteral(BRELLOW_BINARY_DIR "/tools/icon-render/brellow-icon-render");
    const QString source = QStringLiteral(BRELLOW_SOURCE_DIR "/packaging/icons/app.brellow.Brellow.svg");
    QProcess render;
    render.start(tool, {source, out.path(), QStringLiteral("app.brellow.Brellow"), QStringLiteral("16"), QStringLiteral("48")});
    // Returns false if the tool could not be started as well as when it runs past 60 seconds, so
    // both fail here.
    QVERIFY(render.waitForFinished(60000));
    // Checked before the exit code, because the code means nothing after a crash.
    QCOMPARE(render.exitStatus(), QProcess::NormalExit);
    QCOMPARE(render.exitCode(), 0);
    for (int size : {16, 48}) {
        // %2 stands twice in the pattern and one arg(size) fills both, giving 16x16 or 48x48 as
        // the folder name.
        const QImage png(QStringLiteral("%1/%2x%2/apps/app.brellow.Brellow.png").arg(out.path()).arg(size));
        QCOMPARE(png.size(), QSize(size, size));
        const QImage expected = rendered(source, size);
        // Image equality also takes the pixel format into account, so the loaded PNG is first
        // brought to the format rendered() uses. The match is exact: a different render hint on
        // either side could break it.
        QCOMPARE(png.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    }
    // A source it cannot read fails.
    render.start(tool, {out.filePath(QStringLiteral("missing.svg")), out.path(), QStringLiteral("x"), QStringLiteral("16")});
    QVERIFY(render.waitForFinished(60000));
    // The tool has to report the failure through its exit code, so that a build step calling it
    // can stop.
    QCOMPARE(render.exitCode(), 1);
}

void MarksTest::brandTileComponent()
{
    // Set before the component is loaded, so that its colours agree with the light palette values
    // looked up below.
    Appearance::instance()->force(Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *tile = smoke.load(QStringLiteral("BrandTile"), {{QStringLiteral("size"), 100}});
    QVERIFY(tile);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(tile->width(), 100.0);
    // The tile is only decoration, so screen readers are meant to skip it.
    QCOMPARE(QmlSmoke::accessibleProperty(tile, "ignored").toBool(), true);
    smoke.window()->setColor(Qt::white);
    const QImage image = smoke.grab();
    const QColor deep = Palette::resolve(Role::brandDeep, false);
    const QColor light = Palette::resolve(Role::brandLight, false);
    for (const GridPoint &point : markPoints) {
        const QPointF at = QPointF(14, 14) + QPointF(point.x, point.y) * 4;
        // The tolerance is wider than for the icon, since these pixels come from the scene graph
        // and not straight from the SVG renderer.
        QVERIFY2(near(pixelColour(image, at), point.filled ? light : deep, 6), point.what);
    }
    // The rounded corner has to let the white window show through. The point rounds to pixel (1,
    // 1), the one also checked in the icon.
    QVERIFY(near(pixelColour(image, QPointF(0.5, 0.5)), Qt::white, 6));
}

// A mask image is used for its shape, and the platform may supply the colour. Any colour in the
// SVG could therefore be lost, so the state has to be readable from alpha alone.
void MarksTest::trayImagesAreOneColourMasks()
{
    for (MenuIcon::State state : allStates) {
        const QIcon icon = MenuIcon::image(state);
        QVERIFY2(!icon.isNull(), qPrintable(MenuIcon::imageName(state)));
        QVERIFY(icon.isMask());
        for (int size : {16, 22}) {
            // The file is drawn directly, not taken from the icon, so this checks the artwork
            // itself at small sizes.
            const QImage image = rendered(MenuIcon::imagePath(MenuIcon::imageName(state)), size);
            QVERIFY(!image.isNull());
            int covered = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) == 0)
                        continue;
                    // Partly transparent edge pixels count as covered too.
                    ++covered;
                    // Premultiplied black: only alpha varies.
                    QVERIFY2(qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0,
                             qPrintable(MenuIcon::imageName(state)));
                }
            }
            // Guards against an image that loads but is almost blank. The division is whole: 256 /
            // 6 gives 42, so 16 px needs at least 43 covered pixels, and 484 / 6 gives 80, so 22
            // px needs at least 81.
            QVERIFY2(covered > size * size / 6, qPrintable(MenuIcon::imageName(state)));
        }
    }
}

// A tray takes the pixmap of its size and density: each tray size is there at 1x and 2x, each
// drawn from the vector at its own pixels (the 2x one is not the 1x one scaled up).
void MarksTest::trayImagesAtEveryDensity()
{
    for (MenuIcon::State state : allStates) {
        const QIcon icon = MenuIcon::image(state);
        const QString path = MenuIcon::imagePath(MenuIcon::imageName(state));
        for (int size : MenuIcon::traySizes()) {
            for (const int ratio : {1, 2}) {
                // The size is in logical pixels and the ratio is applied on top: 22 at 2x must
                // come back as 44 × 44 pixels marked with ratio 2. An icon lacking that pixmap
                // could return a smaller one, which the next two checks catch.
                const QPixmap pixmap = icon.pixmap(QSize(size, size), qreal(ratio));
                QCOMPARE(pixmap.size(), QSize(ratio * size, ratio * size));
                QCOMPARE(pixmap.devicePixelRatio(), qreal(ratio));
                const QImage drawn = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                // Drawn from the vector at the full pixel size. A 1x image scaled up would have
                // softer edges and differ from this in many edge pixels.
                const QImage direct = rendered(path, ratio * size);
                int differing = 0;
                for (int y = 0; y < direct.height(); ++y) {
                    for (int x = 0; x < direct.width(); ++x)
                        differing += std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(direct.pixel(x, y))) > 8;
                }
                // Not one pixel may be off by more than 8 of 255 alpha levels. Only alpha is
                // compared, as the images hold no other colour.
                QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 at %2x%3: %4 pixels").arg(MenuIcon::rawValue(state)).arg(size).arg(ratio).arg(differing)));
            }
        }
    }
}

void MarksTest::trayImagesTellStatesApart_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16 px") << 16;
    QTest::newRow("22 px") << 22;
}

void MarksTest::trayImagesTellStatesApart()
{
    QFETCH(int, size);
    QList<QImage> images;
    for (MenuIcon::State state : allStates)
        images << rendered(MenuIcon::imagePath(MenuIcon::imageName(state)), size);
    // Starting b after a compares each pair once and no image with itself: four states make six
    // pairs.
    for (int a = 0; a < images.size(); ++a) {
        for (int b = a + 1; b < images.size(); ++b) {
            int differing = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    differing += std::abs(qAlpha(images[a].pixel(x, y)) - qAlpha(images[b].pixel(x, y))) > 96;
            }
            // At least a few whole pixels tell each pair apart.
            QVERIFY2(differing >= size / 2, qPrintable(QStringLiteral("%1 vs %2: %3 pixels")
                                                          .arg(MenuIcon::rawValue(allStates[a]),
                                                               MenuIcon::rawValue(allStates[b]))
                                                          .arg(differing)));
        }
    }
}

// Covers two ends of the name lookup: a name with no image behind it, and the name each state
// leads to.
void MarksTest::missingTrayImageIsEmpty()
{
    const QIcon icon = MenuIcon::namedImage(QStringLiteral("MenuBar-nothing"));
    // Empty (no size, nothing drawn) but still a mask, like every tray image.
    QVERIFY(icon.availableSizes().isEmpty());
    QVERIFY(icon.isMask());
    QVERIFY(icon.pixmap(16).isNull());
    QCOMPARE(MenuIcon::imageName(MenuIcon::State::relayed), QStringLiteral("MenuBar-relayed"));
    // Goes through both steps, from the model's state to the menu's state and then to the image
    // name, so a mix-up in either one shows.
    QCOMPARE(MenuIcon::imageName(MenuIcon::stateFor(AppModel::IconState::connected)), u"MenuBar-connected"_qs);
    QCOMPARE(MenuIcon::imageName(MenuIcon::stateFor(AppModel::IconState::disconnected)), u"MenuBar-disconnected"_qs);
    QCOMPARE(MenuIcon::imageName(MenuIcon::stateFor(AppModel::IconState::connecting)), u"MenuBar-connecting"_qs);
    QCOMPARE(MenuIcon::imageName(MenuIcon::stateFor(AppModel::IconState::relayed)), u"MenuBar-relayed"_qs);
}

void MarksTest::trayLabelTitle_data()
{
    QTest::addColumn<int>("accounts");
    // An optional keeps "no active account" apart from an account that has a title.
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("label");
    const std::optional<QString> none;
    // A title is given here and must still be left out, because with a single account the label
    // has nothing to tell apart.
    QTest::newRow("one Account: icon only") << 1 << std::optional<QString>(u"Home"_qs) << QString();
    QTest::newRow("two, none active") << 2 << none << QString();
    QTest::newRow("two, short") << 2 << std::optional<QString>(u"Home"_qs) << u"Home"_qs;
    QTest::newRow("14 characters whole") << 2 << std::optional<QString>(u"abcdefghijklmn"_qs) << u"abcdefghijklmn"_qs;
    // The limit of 14 includes the ellipsis: 15 characters become the first 13 plus "…". The third
    // account shows that the rule is not tied to exactly two.
    QTest::newRow("15 characters cut") << 3 << std::optional<QString>(u"abcdefghijklmno"_qs) << u"abcdefghijklm…"_qs;
}

void MarksTest::trayLabelTitle()
{
    QFETCH(int, accounts);
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, label);
    QCOMPARE(MenuIcon::labelTitle(accounts, title), label);
}

void MarksTest::trayAccessibleName_data()
{
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<QString>("name");
    const std::optional<QString> home(u"Home"_qs);
    // Having no title is what means signed out; with a title and both flags false, as in the last
    // row, the account is only not connected.
    QTest::newRow("signed out") << std::optional<QString>() << false << false << u"Brellow, not signed in"_qs;
    QTest::newRow("connected") << home << true << false << u"Brellow, Home, connected"_qs;
    QTest::newRow("connecting") << home << false << true << u"Brellow, Home, connecting"_qs;
    QTest::newRow("down") << home << false << false << u"Brellow, Home, not connected"_qs;
}

void MarksTest::trayAccessibleName()
{
    QFETCH(std::optional<QString>, title);
    QFETCH(bool, connected);
    QFETCH(bool, connecting);
    QFETCH(QString, name);
    QCOMPARE(MenuIcon::accessibleName(title, connected, connecting), name);
}

void MarksTest::accountTile_data()
{
    QTest::addColumn<bool>("managed");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Role>("fill");
    QTest::addColumn<Role>("text");
    QTest::addColumn<qreal>("outline");
    QTest::newRow("own, light") << false << false << Role::accent << Role::onAccent << 0.0;
    QTest::newRow("own, dark") << false << true << Role::accent << Role::onAccent << 0.0;
    QTest::newRow("managed, light") << true << false << Role::subtleFill << Role::label << 1.0;
    QTest::newRow("managed, dark") << true << true << Role::subtleFill << Role::label << 1.0;
}

void MarksTest::accountTile()
{
    QFETCH(bool, managed);
    QFETCH(bool, dark);
    QFETCH(Role, fill);
    QFETCH(Role, text);
    QFETCH(qreal, outline);
    // MarkLooks answers with the name of a palette role, not a colour, so the expected role is
    // turned into its name. The loaded tile is checked against the resolved colour further down.
    QCOMPARE(MarkLooks::accountTileFill(managed), Palette::roleName(fill));
    QCOMPARE(MarkLooks::accountTileText(managed), Palette::roleName(text));
    Appearance::instance()->force(dark ? Appearance::Forced::dark : Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *tile = smoke.load(QStringLiteral("AccountTile"), {{QStringLiteral("initial"), QStringLiteral("H")},
                                                                  {QStringLiteral("managed"), managed},
                                                                  {QStringLiteral("size"), 40}});
    QVERIFY(tile);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(tile->property("color").value<QColor>(), Palette::resolve(fill, dark));
    // The radius follows the size, 0.22 × 40 = 8.8, the same 22 % as on the application icon.
    QCOMPARE(tile->property("radius").toReal(), 0.22 * 40);
    QQuickItem *initial = smoke.findText(QStringLiteral("H"));
    QVERIFY(initial);
    // Compared as 8-bit RGBA, so tiny differences in how QColor stores a colour do not matter.
    QCOMPARE(initial->property("color").value<QColor>().rgba(), Palette::resolve(text, dark).rgba());
    // The letter is half as high as the tile: 40 / 2 = 20.
    QCOMPARE(initial->property("font").value<QFont>().pixelSize(), 20);
    // border is a grouped QML property, so it is reached as an object of its own and its width and
    // colour are read from that.
    QObject *border = tile->property("border").value<QObject *>();
    QVERIFY(border);
    QCOMPARE(border->property("width").toReal(), outline);
    // An own tile has a border of width 0, so its border colour is never seen and is not checked.
    if (managed)
        QCOMPARE(border->property("color").value<QColor>(), Palette::resolve(Role::separator, dark));
    QVERIFY(QmlSmoke::accessibleProperty(tile, "ignored").toBool());
}

void MarksTest::statusDot_data()
{
    QTest::addColumn<bool>("hollow");
    QTest::newRow("filled") << false;
    QTest::newRow("hollow") << true;
}

void MarksTest::statusDot()
{
    QFETCH(bool, hollow);
    QmlSmoke smoke;
    // The colour is handed to the dot by the test, so no appearance has to be forced here.
    const QColor amber = Palette::resolve(Role::statusAmber, false);
    QQuickItem *dot = smoke.load(QStringLiteral("StatusDot"), {{QStringLiteral("color"), amber},
                                                               {QStringLiteral("hollow"), hollow}});
    QVERIFY(dot);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(dot->implicitWidth(), 7.0);
    QCOMPARE(dot->implicitHeight(), 7.0);
    // The colour and border belong to an inner item, found by its object name; renaming it in the
    // QML breaks this lookup.
    QQuickItem *circle = smoke.findByObjectName(QStringLiteral("dot"));
    QVERIFY(circle);
    const QColor fill = circle->property("color").value<QColor>();
    QObject *border = circle->property("border").value<QObject *>();
    if (hollow) {
        // Only alpha is checked, since the other channels of a fully transparent fill cannot be
        // seen. The ring then carries the colour.
        QCOMPARE(fill.alpha(), 0);
        QCOMPARE(border->property("width").toReal(), 1.25);
        QCOMPARE(border->property("color").value<QColor>(), amber);
    } else {
        QCOMPARE(fill, amber);
        QCOMPARE(border->property("width").toReal(), 0.0);
    }
}

void MarksTest::primaryButton_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("opacity");
    // Size and enabled state are independent: large changes only height and radius, disabled
    // changes only opacity.
    QTest::newRow("small") << false << true << 24.0 << 6.0 << 1.0;
    QTest::newRow("large") << true << true << 30.0 << 8.0 << 1.0;
    QTest::newRow("small, disabled") << false << false << 24.0 << 6.0 << 0.5;
    QTest::newRow("large, disabled") << true << false << 30.0 << 8.0 << 0.5;
}

void MarksTest::primaryButton()
{
    QFETCH(bool, large);
    QFETCH(bool, enabled);
    QFETCH(qreal, height);
    QFETCH(qreal, radius);
    QFETCH(qreal, opacity);
    Appearance::instance()->force(Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *button = smoke.load(QStringLiteral("PrimaryButtonStyle"), {{QStringLiteral("text"), QStringLiteral("Get a New Code")},
                                                                           {QStringLiteral("large"), large},
                                                                           {QStringLiteral("enabled"), enabled}});
    QVERIFY(button);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(button->height(), height);
    QCOMPARE(button->opacity(), opacity);
    QVERIFY(smoke.findByAccessibleName(QStringLiteral("Get a New Code")));
    QQuickItem *title = smoke.findText(QStringLiteral("Get a New Code"));
    QVERIFY(title);
    QCOMPARE(title->property("color").value<QColor>().rgba(), Palette::resolve(Role::onAccent, false).rgba());
    QCOMPARE(title->property("font").value<QFont>().pixelSize(), 13);
    // The button must grow with its title and keep at least 24 units of width beyond it.
    QVERIFY(button->width() >= title->implicitWidth() + 24);
    auto *background = button->property("background").value<QQuickItem *>();
    QCOMPARE(background->property("radius").toReal(), radius);
    // Expected in the disabled rows too: a disabled button keeps its accent colour and is dimmed
    // by opacity alone.
    QCOMPARE(background->property("color").value<QColor>(), Palette::resolve(Role::accent, false));
}

void MarksTest::primaryButtonPressed()
{
    Appearance::instance()->force(Appearance::Forced::dark);
    QmlSmoke smoke;
    QQuickItem *button = smoke.load(QStringLiteral("PrimaryButtonStyle"), {{QStringLiteral("text"), QStringLiteral("Sign In")}});
    QVERIFY(button);
    // Has to exist before the press, as a spy records only what is emitted after it is connected.
    // The signal is named as a string because the button is known here just as a QQuickItem.
    QSignalSpy clicked(button, SIGNAL(clicked()));
    auto *background = button->property("background").value<QQuickItem *>();
    // Near the corner, away from the title: the whole shape takes the press.
    const QPoint corner(3, int(button->height()) - 3);
    // The position is in window coordinates but measured from the button's height, so it relies on
    // the button sitting at the window's origin. With height 24 and radius 6, (3, 21) is about 4.2
    // from the corner's centre (6, 18), so it still falls inside the rounded shape.
    QTest::mousePress(smoke.window(), Qt::LeftButton, {}, corner);
    // Read straight after the press with no waiting, so the colour has to change at once; an
    // animated change would fail here and after the release.
    QCOMPARE(background->property("color").value<QColor>(), Palette::resolve(Role::accentPressed, true));
    QTest::mouseRelease(smoke.window(), Qt::LeftButton, {}, corner);
    QCOMPARE(background->property("color").value<QColor>(), Palette::resolve(Role::accent, true));
    // Press and release together make one click, counted after the release.
    QCOMPARE(clicked.count(), 1);
    QML_SMOKE_NO_WARNINGS(smoke);
}

// Supplies the application object that pixmaps and QML windows need. The moc file included below
// it is required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(MarksTest)
#include "tst_ui_marks.moc"
