// The palette's values in both appearances, how the appearance follows the desktop's settings
// portal and the toolkit, and the symbol map with its bundled font.

#include "FakeSettingsPortal.h"
#include "QmlSmoke.h"
#include "ui/Appearance.h"
#include "ui/Contrast.h"
#include "ui/DesktopSettings.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>

using Role = Palette::Role;

namespace {
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");

// Prints four decimals, the precision of the expected values, so a failure message can be held
// directly against the table row.
QString describe(const QColor &colour)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(colour.redF(), 0, 'f', 4).arg(colour.greenF(), 0, 'f', 4).arg(colour.blueF(), 0, 'f', 4)
        .arg(colour.alphaF(), 0, 'f', 4);
}
} // namespace

// The portal tests share one order: preset the values, register the fake on the session bus, build
// DesktopSettings and Appearance, call start(), then wait. Replies come in through the event loop,
// so a result read straight after start() could still be the starting value. Declaring the portal
// first and its users after it also means that the users are destroyed first.
class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void paletteValues_data();
    void paletteValues();
    void paletteRoleNamesAreQmlProperties();
    void controlContrast_data();
    void controlContrast();
    void portalSchemeDecidesDark_data();
    void portalSchemeDecidesDark();
    void portalChangeIsFollowed();
    void forcedAppearanceWinsOverPortal();
    void withoutPortalFollowsToolkitPalette();
    void reducedMotion_data();
    void reducedMotion();
    void solidBackground_data();
    void solidBackground();
    void paletteFollowsAppearance();
    void symbolMapDrawsFromBundledFont();
    void unknownSymbolIsEmpty();
    void symbolComponentLoads();
};

void AppearanceTest::paletteValues_data()
{
    QTest::addColumn<Role>("role");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QList<double>>("rgba");
    // Adds two rows per role, such as "surface dark" and "surface light". A list of three
    // components gets an alpha of 1.0, while a list of four keeps its own. The lists are passed by
    // value, so appending changes just the local copy.
    const auto row = [](const char *name, Role role, QList<double> darkValue, QList<double> lightValue) {
        if (darkValue.size() == 3)
            darkValue << 1.0;
        if (lightValue.size() == 3)
            lightValue << 1.0;
        QTest::addRow("%s dark", name) << role << true << darkValue;
        QTest::addRow("%s light", name) << role << false << lightValue;
    };
    row("surface", Role::surface, {0.1294, 0.1451, 0.1529}, {1.0, 1.0, 1.0});
    row("textSecondary", Role::textSecondary, {0.7176, 0.749, 0.7608}, {0.302, 0.3412, 0.3529});
    row("textTertiary", Role::textTertiary, {0.6039, 0.6431, 0.651}, {0.3961, 0.4353, 0.4471});
    row("accent", Role::accent, {0.4824, 0.7216, 0.7765}, {0.051, 0.3725, 0.4314});
    row("onAccent", Role::onAccent, {0.0431, 0.0941, 0.1098}, {0.9686, 0.9843, 0.9882});
    row("accentPressed", Role::accentPressed, {0.5569, 0.7804, 0.8353}, {0.0118, 0.3137, 0.3686});
    row("danger", Role::danger, {0.9608, 0.5451, 0.5176}, {0.702, 0.1608, 0.149});
    row("statusGreen", Role::statusGreen, {0.4314, 0.8, 0.5412}, {0.102, 0.4627, 0.2471});
    row("statusGrey", Role::statusGrey, {0.6039, 0.6431, 0.651}, {0.3961, 0.4353, 0.4471});
    row("statusAmber", Role::statusAmber, {0.9098, 0.7412, 0.4275}, {0.5451, 0.3725, 0.0});
    row("warning", Role::warning, {0.9412, 0.6431, 0.3686}, {0.6078, 0.3098, 0.0118});
    row("brandDeep", Role::brandDeep, {0.0471, 0.2039, 0.2353}, {0.0471, 0.2039, 0.2353});
    row("brandLight", Role::brandLight, {0.5216, 0.8235, 0.8941}, {0.5216, 0.8235, 0.8941});
    // The fills keep their alpha in both appearances and swap the base colour, white over dark and
    // black over light.
    row("hoverFill", Role::hoverFill, {1, 1, 1, 0.09}, {0, 0, 0, 0.09});
    row("subtleFill", Role::subtleFill, {1, 1, 1, 0.06}, {0, 0, 0, 0.06});
    // Fully clear in dark and half-transparent white in light, which lets portalChangeIsFollowed
    // use its alpha as a second sign of the switch.
    row("glassWash", Role::glassWash, {0, 0, 0, 0}, {1, 1, 1, 0.5});
    row("clear", Role::clear, {0, 0, 0, 0}, {0, 0, 0, 0});
}

void AppearanceTest::paletteValues()
{
    QFETCH(Role, role);
    QFETCH(bool, dark);
    QFETCH(QList<double>, rgba);
    const QColor colour = Palette::resolve(role, dark);
    QCOMPARE(colour.spec(), QColor::Rgb);
    // The tolerance is one 16-bit step plus a little for rounding, about 0.0000163. For example,
    // 0.1294 is stored as 8480 / 65535, or 0.1293965, which is off by 0.0000035 and passes.
    const QList<double> got{colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
    // QColor keeps 16 bits per component.
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::abs(got[i] - rgba[i]) < 1.0 / 65535 + 1e-6, qPrintable(describe(colour)));
}

void AppearanceTest::paletteRoleNamesAreQmlProperties()
{
    // Views read Palette[role] with the names the view logic hands out.
    Palette palette(new Appearance(nullptr, this));
    // Walks the enum itself instead of a written list, so a role added later without a matching
    // property fails here.
    const QMetaEnum roles = QMetaEnum::fromType<Role>();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = Role(roles.value(i));
        const QVariant value = palette.property(Palette::roleName(role).toLatin1());
        // property() returns an invalid variant for an unknown name. Checking that first names the
        // missing role, where the comparison below would just show a wrong colour.
        QVERIFY2(value.isValid(), roles.key(i));
        QCOMPARE(value.value<QColor>(), palette.color(role));
    }
}

// What tells a control's state must stand out (WCAG 2.1 non-text contrast, 3:1), in both
// appearances, on the solid panel: a switch's track, off or on, against the panel, and the
// knob against the off track it sits on; the brand tile's edge against the panel.
void AppearanceTest::controlContrast_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Role>("part");
    QTest::addColumn<Role>("against");
    QTest::addColumn<double>("least");
    // Gives three rows per appearance; the two brand tile rows stand outside the loop because each
    // appearance measures a different part of the tile.
    for (const bool dark : {false, true}) {
        const char *look = dark ? "dark" : "light";
        QTest::addRow("%s: off track on the panel", look) << dark << Role::switchTrackOff << Role::surface << 3.0;
        QTest::addRow("%s: knob on the off track", look) << dark << Role::switchKnob << Role::switchTrackOff << 3.0;
        QTest::addRow("%s: on track on the panel", look) << dark << Role::accent << Role::surface << 3.0;
    }
    // In light the tile itself stands out; in dark its hairline does.
    QTest::addRow("light: brand tile on the panel") << false << Role::brandDeep << Role::surface << 3.0;
    // This row asks for 2:1 where the others ask for 3:1, which is why the limit is a column and
    // not a constant.
    QTest::addRow("dark: brand tile's hairline on the panel") << true << Role::brandTileOutline << Role::surface << 2.0;
}

void AppearanceTest::controlContrast()
{
    QFETCH(bool, dark);
    QFETCH(Role, part);
    QFETCH(Role, against);
    QFETCH(double, least);
    const QColor panel = Palette::resolve(Role::surface, dark);
    // Both parts and the panel are resolved for the same appearance; mixing them would measure a
    // pair that is not shown together. On failure the message gives the measured ratio, in the
    // form 2.87:1.
    const double ratio = Contrast::ratio(Palette::resolve(part, dark), Palette::resolve(against, dark), panel);
    QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
}

void AppearanceTest::portalSchemeDecidesDark_data()
{
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<bool>("toolkitDark");
    QTest::addColumn<bool>("dark");
    // The toolkit's answer depends on where the test runs, so the rows for 0 and 7 expect whatever
    // it says here and not a fixed value.
    const bool toolkit = Appearance::toolkitIsDark();
    QTest::newRow("prefer dark") << 1u << toolkit << true;
    QTest::newRow("prefer light") << 2u << toolkit << false;
    QTest::newRow("no preference: the toolkit") << 0u << toolkit << toolkit;
    QTest::newRow("unknown value: the toolkit") << 7u << toolkit << toolkit;
}

void AppearanceTest::portalSchemeDecidesDark()
{
    QFETCH(uint, scheme);
    QFETCH(bool, dark);
    FakeSettingsPortal portal;
    portal.preset(appearanceGroup, QStringLiteral("color-scheme"), scheme);
    QVERIFY(portal.registerOnSessionBus());
    DesktopSettings settings(QDBusConnection::sessionBus(), portal.service());
    Appearance appearance(&settings);
    // The spy is attached before start(), so the first change cannot slip past it.
    QSignalSpy changed(&appearance, &Appearance::changed);
    settings.start();
    // The expected value can equal the one held before any reply, as with scheme 0, so comparing
    // at once would prove nothing. Waiting for four reads and a change makes sure the portal's
    // answers are in.
    QTRY_VERIFY_WITH_TIMEOUT(portal.readCount() >= 4 && changed.count() >= 1, 5000);
    QCOMPARE(appearance.dark(), dark);
}

void AppearanceTest::portalChangeIsFollowed()
{
    FakeSettingsPortal portal;
    // Starts from light, so that the later switch to dark is a real change.
    portal.preset(appearanceGroup, QStringLiteral("color-scheme"), 2u);
    QVERIFY(portal.registerOnSessionBus());
    DesktopSettings settings(QDBusConnection::sessionBus(), portal.service());
    Appearance appearance(&settings);
    Palette palette(&appearance);
    QSignalSpy paletteChanged(&palette, &Palette::changed);
    settings.start();
    // The scheme is an optional that stays empty until the portal's value has arrived, which makes
    // it the signal to go on.
    QTRY_VERIFY_WITH_TIMEOUT(settings.colorScheme().has_value(), 5000);
    QCOMPARE(palette.surface(), Palette::resolve(Role::surface, false));

    // The first value has already been taken by now, so dark() can turn true just by following
    // this later change.
    portal.set(appearanceGroup, QStringLiteral("color-scheme"), 1u);
    QTRY_VERIFY_WITH_TIMEOUT(appearance.dark(), 5000);
    // One change for the first reading and one for the switch. The count is a lower limit, so
    // further notifications do no harm.
    QVERIFY(paletteChanged.count() >= 2);
    QCOMPARE(palette.surface(), Palette::resolve(Role::surface, true));
    QCOMPARE(palette.glassWash().alpha(), 0);
}

void AppearanceTest::forcedAppearanceWinsOverPortal()
{
    FakeSettingsPortal portal;
    portal.preset(appearanceGroup, QStringLiteral("color-scheme"), 2u);
    QVERIFY(portal.registerOnSessionBus());
    DesktopSettings settings(QDBusConnection::sessionBus(), portal.service());
    Appearance appearance(&settings);
    // Dark is forced while the portal says light, so the two disagree and the result shows which
    // one wins.
    appearance.force(Appearance::Forced::dark);
    settings.start();
    // Without this wait the test could pass simply because the portal's contrary answer had not
    // arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(settings.colorScheme().has_value(), 5000);
    QVERIFY(appearance.dark());
    // Lifting the force must bring back the portal's light value at once: no event loop runs
    // between this call and the check.
    appearance.force(Appearance::Forced::none);
    QVERIFY(!appearance.dark());
}

void AppearanceTest::withoutPortalFollowsToolkitPalette()
{
    // No portal answers on this name: the toolkit's window colour decides.
    DesktopSettings settings(QDBusConnection::sessionBus(), QStringLiteral("app.brellow.test.NoPortal"));
    Appearance appearance(&settings);
    settings.start();
    // The palette belongs to the whole application, so the original is kept and put back at the
    // end for the tests that follow.
    const QPalette original = QGuiApplication::palette();
    QPalette darkPalette = original;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QSignalSpy changed(&appearance, &Appearance::changed);
    // The checks come straight after the call with no waiting, so Appearance has to take in a
    // palette change synchronously.
    QGuiApplication::setPalette(darkPalette);
    QVERIFY(appearance.dark());
    QVERIFY(changed.count() >= 1);
    // Built from the original and not from the dark palette, so the window colour is the one thing
    // changed.
    QPalette lightPalette = original;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(lightPalette);
    QVERIFY(!appearance.dark());
    QGuiApplication::setPalette(original);
}

void AppearanceTest::reducedMotion_data()
{
    // Group and key are joined by a space, which neither contains, so the test can split them
    // apart again.
    QTest::addColumn<QVariantMap>("values"); // "group key" -> value
    QTest::addColumn<bool>("reduce");
    const QString reduced = QStringLiteral("org.freedesktop.appearance reduced-motion");
    const QString animations = QStringLiteral("org.gnome.desktop.interface enable-animations");
    QTest::newRow("nothing said") << QVariantMap{} << false;
    QTest::newRow("reduced-motion 1") << QVariantMap{{reduced, 1u}} << true;
    QTest::newRow("reduced-motion 0") << QVariantMap{{reduced, 0u}} << false;
    QTest::newRow("animations off") << QVariantMap{{animations, false}} << true;
    QTest::newRow("animations on") << QVariantMap{{animations, true}} << false;
    // The two sources disagree: animations switched off would give true on their own, as in the
    // "animations off" row, but an explicit reduced-motion of 0 overrides them.
    QTest::newRow("the portal's own key wins") << QVariantMap{{reduced, 0u}, {animations, false}} << false;
}

void AppearanceTest::reducedMotion()
{
    QFETCH(QVariantMap, values);
    QFETCH(bool, reduce);
    FakeSettingsPortal portal;
    // With this preset there is a value to report even in the "nothing said" row, so the wait
    // below has something to wait for.
    portal.preset(appearanceGroup, QStringLiteral("color-scheme"), 0u); // read last-but-one? any order
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(' '));
        portal.preset(parts[0], parts[1], it.value());
    }
    QVERIFY(portal.registerOnSessionBus());
    DesktopSettings settings(QDBusConnection::sessionBus(), portal.service());
    Appearance appearance(&settings);
    QSignalSpy changed(&settings, &DesktopSettings::changed);
    settings.start();
    // Expects one change for the colour scheme and one for each value in the row: a single change
    // for the empty map, three for the row with both keys. Comparing earlier could catch the
    // settings half read.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1 + values.size(), 5000);
    QCOMPARE(appearance.reduceMotion(), reduce);
}

void AppearanceTest::solidBackground_data()
{
    QTest::addColumn<uint>("contrast");
    QTest::addColumn<bool>("opaque");
    QTest::addColumn<bool>("translucentWindows");
    QTest::addColumn<bool>("solid");
    // The base case, with no reason for a solid background. Each row after it switches on exactly
    // one of the three reasons, so each is shown to be enough alone.
    QTest::newRow("translucent") << 0u << false << true << false;
    QTest::newRow("high contrast") << 1u << false << true << true;
    QTest::newRow("opaque screenshot") << 0u << true << true << true;
    QTest::newRow("no compositing") << 0u << false << false << true;
}

void AppearanceTest::solidBackground()
{
    QFETCH(uint, contrast);
    QFETCH(bool, opaque);
    QFETCH(bool, translucentWindows);
    QFETCH(bool, solid);
    FakeSettingsPortal portal;
    portal.preset(appearanceGroup, QStringLiteral("contrast"), contrast);
    QVERIFY(portal.registerOnSessionBus());
    DesktopSettings settings(QDBusConnection::sessionBus(), portal.service());
    Appearance appearance(&settings);
    appearance.setOpaqueBackground(opaque);
    appearance.setTranslucentWindows(translucentWindows);
    settings.start();
    // A contrast of 0 must arrive as a value too; waiting for it keeps "not answered yet" apart
    // from "normal contrast".
    QTRY_VERIFY_WITH_TIMEOUT(settings.highContrast().has_value(), 5000);
    // Reduced transparency follows contrast alone: in the "opaque screenshot" and "no compositing"
    // rows it stays false although the background is solid.
    QCOMPARE(appearance.reduceTransparency(), contrast == 1);
    QCOMPARE(appearance.solidBackground(), solid);
}

void AppearanceTest::paletteFollowsAppearance()
{
    // With no settings object behind it, no portal reply can add a change, which makes the exact
    // count at the end possible.
    Appearance appearance(nullptr);
    Palette palette(&appearance);
    QSignalSpy changed(&palette, &Palette::changed);
    appearance.force(Appearance::Forced::light);
    QCOMPARE(palette.accent(), Palette::resolve(Role::accent, false));
    appearance.force(Appearance::Forced::dark);
    QCOMPARE(palette.accent(), Palette::resolve(Role::accent, true));
    // Exactly one change per force() call. The first one counts even where the toolkit was already
    // light.
    QCOMPARE(changed.count(), 2);
}

void AppearanceTest::symbolMapDrawsFromBundledFont()
{
    QVERIFY(!Symbols::loadFont().isEmpty());
    // The raw font is read from the resource itself, so a fallback font on the machine cannot
    // supply a glyph that the bundled one lacks.
    QRawFont font(QString::fromLatin1(Symbols::fontResource), 16);
    QVERIFY(font.isValid());
    // Keeps the loop from passing on an empty or badly shortened list.
    QVERIFY(Symbols::names().size() >= 15);
    for (const QString &name : Symbols::names()) {
        const QString glyph = Symbols::glyphFor(name);
        // A length of one UTF-16 unit means at(0) is the whole character; a code point above
        // U+FFFF would take two units and fail here.
        QCOMPARE(glyph.size(), 1);
        QVERIFY2(font.supportsCharacter(glyph.at(0)), qPrintable(name));
    }
}

void AppearanceTest::unknownSymbolIsEmpty()
{
    // An unknown name and a null string both give an empty glyph, so callers can test for
    // emptiness.
    QVERIFY(Symbols::glyphFor(QStringLiteral("no.such.symbol")).isEmpty());
    QVERIFY(Symbols::glyphFor(QString()).isEmpty());
}

void AppearanceTest::symbolComponentLoads()
{
    QmlSmoke smoke;
    QQuickItem *symbol = smoke.load(QStringLiteral("Symbol"), {{QStringLiteral("name"), QStringLiteral("server.rack")}});
    QVERIFY(symbol);
    QML_SMOKE_NO_WARNINGS(smoke);
    // The component must show the same glyph the map gives and use the loaded font's family; with
    // another family the code point could draw as something else. The width above zero shows that
    // the text was laid out.
    QCOMPARE(symbol->property("text").toString(), Symbols::glyphFor(QStringLiteral("server.rack")));
    QCOMPARE(symbol->property("font").value<QFont>().family(), Symbols::loadFont());
    QVERIFY(symbol->implicitWidth() > 0);
}

// The tests use the application palette, fonts and QML items, so they need a GUI application and
// not just a core one.
QTEST_MAIN(AppearanceTest)
#include "tst_ui_appearance.moc"
