// The row kit: the words, symbols, colours and states its components show (tables of the edge
// cases), and each component loaded offscreen, without QML warnings, showing them.

#include "QmlSmoke.h"
#include "ui/Appearance.h"
#include "ui/CodeCopy.h"
#include "ui/InterfaceFont.h"
#include "ui/Palette.h"
#include "ui/RowKit.h"
#include "ui/Symbols.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using Role = Palette::Role;

namespace {

// Reads through Qt's property system because the QML components have no C++ class here to call. A
// property name the item lacks gives an invalid colour instead of an error, so a renamed property
// shows up as a failed colour comparison in the calling test.
QColor colourOf(const QObject *item, const char *property = "color")
{
    return item->property(property).value<QColor>();
}

// Text items keep 8 bits per component.
bool sameColour(const QColor &shown, Role role)
{
    // The role is resolved for the appearance in force at the time of the call, so a test that
    // wants dark colours must call force() first. rgba() packs both sides to 8 bits per channel
    // and includes alpha, so a translucent fill does not pass for an opaque one of the same hue.
    return shown.rgba() == Palette::resolve(role, Appearance::instance()->dark()).rgba();
}

// The row's tooltip: the kit's HelpTip (a tooltip drawn in the palette), not the style's.
QObject *toolTipOf(QQuickItem *item)
{
    // The search is recursive and goes by object name. A type defined in QML gets a class name
    // made of the component's name and a generated suffix, so only the prefix can be compared.
    // Null means no such tooltip, and callers either check for that or count it as not showing.
    QObject *tip = item->findChild<QObject *>(QStringLiteral("help"));
    return tip && tip->inherits("QQuickToolTip") && QByteArray(tip->metaObject()->className()).startsWith("HelpTip") ? tip : nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. The earlier tests call RowKit, InterfaceFont and CodeCopy directly; from
// rowButtonHoverAndHelp on, each test loads components through a QmlSmoke of its own. Where both
// cover the same rule, a failure in the loaded test alone points at the QML rather than at the
// helper.
class RowKitTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void mediumWeight_data();
    void mediumWeight();
    void commandShownWhole();

    void deviceStatus_data();
    void deviceStatus();
    void osSymbol_data();
    void osSymbol();
    void rowLook_data();
    void rowLook();
    void deviceWords();
    void serviceWords_data();
    void serviceWords();
    void twoLinesWords();
    void codeWords();
    void skeletonAndPanel();
    void twoQuickCopiesClearAfterTheFirst();

    void rowButtonHoverAndHelp_data();
    void rowButtonHoverAndHelp();
    void disabledRowIgnoresClicks();
    void menuRow_data();
    void menuRow();
    void iconRow();
    void showAllRow();
    void deviceRow_data();
    void deviceRow();
    void longDeviceNameIsCutNotTheAddress();
    void copiedSlotKeepsItsWidth();
    void serviceRow_data();
    void serviceRow();
    void twoLines_data();
    void twoLines();
    void sectionHeader();
    void emptyLine();
    void notice_data();
    void notice();
    void skeleton_data();
    void skeleton();
    void rule();
    void panelBackground_data();
    void panelBackground();
    void codeWell();
    void codeWellWithoutCopy();
    void leadAndGap();
    void smallButtonFollowsAppearance_data();
    void smallButtonFollowsAppearance();
    void regularButtonFollowsAppearance_data();
    void regularButtonFollowsAppearance();
    void regularSwitchFollowsAppearance_data();
    void regularSwitchFollowsAppearance();
    void spinnerShowsSpokes();
};

// Qt Test calls this before each test and each data row. Appearance is one instance shared by the
// whole process, so without the reset a dark, opaque or reduced-motion case would carry over into
// whatever runs next. Several tests rely on it by resolving colours with a plain false for light.
void RowKitTest::init()
{
    Appearance::instance()->force(Appearance::Forced::light);
    Appearance::instance()->forceReduceMotion(std::nullopt);
    Appearance::instance()->setOpaqueBackground(false);
}

// Being offline outranks the connection: "relayed" and "direct" change nothing until online is
// true. Online, the dot and the word share one role; offline they part, with statusGrey for the
// dot and textSecondary for the word. Online without a connection is still green, under the
// general word "Online".
void RowKitTest::deviceStatus_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Role>("dot");
    QTest::addColumn<Role>("wordColour");
    QTest::addColumn<Role>("nameColour");
    QTest::newRow("offline") << false << QString() << "Offline" << Role::statusGrey << Role::textSecondary << Role::textSecondary;
    QTest::newRow("offline, relayed") << false << "relayed" << "Offline" << Role::statusGrey << Role::textSecondary << Role::textSecondary;
    QTest::newRow("offline, direct") << false << "direct" << "Offline" << Role::statusGrey << Role::textSecondary << Role::textSecondary;
    QTest::newRow("online, no connection") << true << QString() << "Online" << Role::statusGreen << Role::statusGreen << Role::label;
    QTest::newRow("online, relayed") << true << "relayed" << "Relayed" << Role::statusAmber << Role::statusAmber << Role::label;
    QTest::newRow("online, direct") << true << "direct" << "Direct" << Role::statusGreen << Role::statusGreen << Role::label;
}

void RowKitTest::deviceStatus()
{
    QFETCH(bool, online);
    QFETCH(QString, connection);
    QFETCH(QString, word);
    QFETCH(Role, dot);
    QFETCH(Role, wordColour);
    QFETCH(Role, nameColour);
    // The colour helpers return the name of a role, not a colour, so that the palette can resolve
    // it later for light or dark. The expected Role is therefore turned into its name before
    // comparing.
    QCOMPARE(RowKit::statusWord(online, connection), word);
    QCOMPARE(RowKit::connectionColor(online, connection), Palette::roleName(dot));
    QCOMPARE(RowKit::deviceStatusColor(online, connection), Palette::roleName(wordColour));
    QCOMPARE(RowKit::deviceNameColor(online), Palette::roleName(nameColour));
}

// The three spellings of Linux show that case is ignored, and the last row shows that the whole
// string must match: "linux 6.1" falls through to the generic desktop symbol, as do an empty and
// an unknown system.
void RowKitTest::osSymbol_data()
{
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("macOS") << "macOS" << "laptopcomputer";
    QTest::newRow("darwin") << "darwin" << "laptopcomputer";
    QTest::newRow("iOS") << "iOS" << "iphone";
    QTest::newRow("iPadOS") << "iPadOS" << "ipad";
    QTest::newRow("Android") << "Android" << "smartphone";
    QTest::newRow("Windows") << "Windows" << "pc";
    QTest::newRow("Linux") << "Linux" << "server.rack";
    QTest::newRow("LINUX") << "LINUX" << "server.rack";
    QTest::newRow("linux") << "linux" << "server.rack";
    QTest::newRow("FreeBSD") << "FreeBSD" << "server.rack";
    QTest::newRow("openbsd") << "openbsd" << "server.rack";
    QTest::newRow("empty") << "" << "desktopcomputer";
    QTest::newRow("unknown") << "plan9" << "desktopcomputer";
    QTest::newRow("linux with a version") << "linux 6.1" << "desktopcomputer";
}

void RowKitTest::osSymbol()
{
    QFETCH(QString, os);
    QFETCH(QString, symbol);
    // Two separate failures are told apart here: a wrong symbol name, and a right name for which
    // Symbols has no glyph, which would leave the row with a blank icon.
    QCOMPARE(RowKit::osSymbol(os), symbol);
    QVERIFY2(!Symbols::glyphFor(symbol).isEmpty(), "every symbol a row shows is in the map");
}

// Disabled outranks hovered, so the last row keeps the clear fill although the pointer is over it.
// The title colour depends on enabled alone.
void RowKitTest::rowLook_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Role>("fill");
    QTest::addColumn<Role>("title");
    QTest::newRow("rest") << false << true << Role::clear << Role::label;
    QTest::newRow("hovered") << true << true << Role::hoverFill << Role::label;
    QTest::newRow("disabled") << false << false << Role::clear << Role::textTertiary;
    QTest::newRow("disabled, hovered: no highlight") << true << false << Role::clear << Role::textTertiary;
}

void RowKitTest::rowLook()
{
    QFETCH(bool, hovered);
    QFETCH(bool, enabled);
    QFETCH(Role, fill);
    QFETCH(Role, title);
    QCOMPARE(RowKit::rowFill(hovered, enabled), Palette::roleName(fill));
    QCOMPARE(RowKit::titleColor(enabled), Palette::roleName(title));
    // The argument is the pressed state; rowButtonHoverAndHelp sees the same 0.7 and 1.0 on a real
    // press and release.
    QCOMPARE(RowKit::labelOpacity(true), 0.7);
    QCOMPARE(RowKit::labelOpacity(false), 1.0);
    QVERIFY(!RowKit::hasHelp(QString()));
    QVERIFY(RowKit::hasHelp(QStringLiteral("Open the console")));
    // The expected weight is asked of InterfaceFont instead of being written as 500, because the
    // weight that can be drawn depends on the installed family, as the table in mediumWeight_data
    // shows.
    QCOMPARE(RowKit::menuTitleWeight(true), InterfaceFont::medium());
    QVERIFY(RowKit::menuTitleWeight(true) >= int(QFont::Medium));
    QCOMPARE(RowKit::menuTitleWeight(false), int(QFont::Normal));
}

// Medium where the family has it; where it does not, the next heavier weight, so that the
// emphasis still shows; a lighter one only when nothing is heavier.
void RowKitTest::mediumWeight_data()
{
    // With 400, 600 and 700 on offer, 500 is missing and the next heavier, 600, is taken. With 300
    // and 400 nothing is heavier, so the nearest lighter one, 400, has to do. An empty list says
    // nothing about the family, and the requested 500 comes back unchanged.
    QTest::addColumn<QList<int>>("available");
    QTest::addColumn<int>("drawn");
    QTest::newRow("Regular and Bold (DejaVu Sans)") << QList<int>{400, 700} << 700;
    QTest::newRow("with Medium (Inter)") << QList<int>{400, 500, 600, 700} << 500;
    QTest::newRow("Regular and SemiBold") << QList<int>{400, 600, 700} << 600;
    QTest::newRow("light weights only") << QList<int>{300, 400} << 400;
    QTest::newRow("unknown") << QList<int>{} << 500;
}

void RowKitTest::commandShownWhole()
{
    // The path on a line of its own, after a continuation the shell reads as one command.
    QCOMPARE(RowKit::commandDisplayText(u"sudo setcap cap_net_admin+ep /usr/libexec/brellow/brellow-engine"_qs),
             u"sudo setcap cap_net_admin+ep \\\n/usr/libexec/brellow/brellow-engine"_qs);
    // A command without a path to move comes back untouched. In the split case above, the space
    // before the backslash matters: the shell drops the backslash and the newline together, so
    // without that space the capability and the path would join into one word.
    QCOMPARE(RowKit::commandDisplayText(u"true"_qs), u"true"_qs);
}

void RowKitTest::mediumWeight()
{
    QFETCH(QList<int>, available);
    // QTEST fetches the "drawn" column itself, which is why that column has no QFETCH of its own.
    QTEST(InterfaceFont::resolve(QFont::Medium, available), "drawn");
}

// Follows one device from its status record to the words on its row. connectionText gives the
// lower-case word, "relayed", and deviceAccessibleName turns it into the capitalised status word
// between the name and the address.
void RowKitTest::deviceWords()
{
    const EngineStatus::Device device{.name = u"nas"_qs, .dnsName = u"nas.home.net"_qs, .address = u"100.64.0.2"_qs,
                                      .os = u"linux"_qs, .online = true,
                                      .connection = EngineStatus::Connection::relayed};
    QCOMPARE(RowKit::connectionText(device), u"relayed"_qs);
    QCOMPARE(RowKit::deviceHelp(device.name), u"Copy nas's address"_qs);
    QCOMPARE(RowKit::deviceAccessibleName(device.name, device.online, RowKit::connectionText(device), device.address),
             u"nas, Relayed, 100.64.0.2. Copy"_qs);
    // The copy keeps the name and address, so only the status part of the sentence may change. A
    // connection that is not set becomes an empty string, the form the status helpers take for "no
    // connection".
    EngineStatus::Device plain = device;
    plain.connection.reset();
    plain.online = false;
    QCOMPARE(RowKit::connectionText(plain), QString());
    QCOMPARE(RowKit::deviceAccessibleName(plain.name, plain.online, RowKit::connectionText(plain), plain.address),
             u"nas, Offline, 100.64.0.2. Copy"_qs);
}

void RowKitTest::serviceWords_data()
{
    QTest::addColumn<std::optional<QString>>("url");
    QTest::addColumn<QString>("openURL");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("label");
    QTest::newRow("web") << std::optional<QString>(u"http://wiki.home.net/"_qs) << "http://wiki.home.net"
                         << "globe" << "Open http://wiki.home.net" << "wiki, open in the browser";
    QTest::newRow("no url") << std::optional<QString>() << QString() << "point.3.connected.trianglepath.dotted"
                            << "Copy wiki's address" << "wiki, 100.64.0.9. Copy";
}

void RowKitTest::serviceWords()
{
    QFETCH(std::optional<QString>, url);
    QFETCH(QString, openURL);
    QFETCH(QString, symbol);
    QFETCH(QString, help);
    QFETCH(QString, label);
    // The kind is "http" in both rows on purpose of comparison: with the kind fixed, the differing
    // symbol, help and label can only come from whether there is a url.
    const EngineStatus::Service service{.name = u"wiki"_qs, .dnsName = u"wiki.home.net"_qs,
                                        .address = u"100.64.0.9"_qs, .kind = u"http"_qs, .url = url};
    // The text returned here is passed on to the symbol, help and accessible name helpers, so the
    // four agree on one decision. Empty means there is nothing to open.
    const QString opened = RowKit::openURLText(service);
    QCOMPARE(opened, openURL);
    QCOMPARE(RowKit::serviceSymbol(opened), symbol);
    QVERIFY(!Symbols::glyphFor(symbol).isEmpty());
    QCOMPARE(RowKit::serviceHelp(service.name, opened), help);
    QCOMPARE(RowKit::serviceAccessibleName(service.name, service.address, opened), label);
    QCOMPARE(RowKit::serviceNameColor(true), Palette::roleName(Role::textSecondary));
    QCOMPARE(RowKit::serviceNameColor(false), Palette::roleName(Role::label));
}

// Without a subtitle the accessible name is the title alone, with no comma left hanging for a
// screen reader to pause on.
void RowKitTest::twoLinesWords()
{
    QVERIFY(!RowKit::showsSubtitle(QString()));
    QVERIFY(RowKit::showsSubtitle(u"jo@example.com"_qs));
    QCOMPARE(RowKit::twoLinesAccessibleName(u"Home"_qs, QString()), u"Home"_qs);
    QCOMPARE(RowKit::twoLinesAccessibleName(u"Home"_qs, u"jo@example.com"_qs), u"Home, jo@example.com"_qs);
}

// The characters are parted by spaces, the hyphen among them, so that a screen reader spells the
// code out instead of trying to say it as a word. A single character gets no trailing space.
void RowKitTest::codeWords()
{
    QCOMPARE(RowKit::codeAccessibleName(u"WDJB-MJHT"_qs), u"Code W D J B - M J H T"_qs);
    QCOMPARE(RowKit::codeAccessibleName(u"A"_qs), u"Code A"_qs);
    QCOMPARE(RowKit::copyButtonTitle(false), u"Copy"_qs);
    QCOMPARE(RowKit::copyButtonTitle(true), u"Copied"_qs);
}

// The bars grow by 18 from 70, so the three placeholder lines differ in length: 70, 88, 106. The
// skeleton test expects the same widths of the loaded bars. The flag of panelFill is whether the
// background is opaque.
void RowKitTest::skeletonAndPanel()
{
    QCOMPARE(RowKit::skeletonBarWidth(0), 70.0);
    QCOMPARE(RowKit::skeletonBarWidth(1), 88.0);
    QCOMPARE(RowKit::skeletonBarWidth(2), 106.0);
    QCOMPARE(RowKit::panelFill(true), Palette::roleName(Role::surface));
    QCOMPARE(RowKit::panelFill(false), Palette::roleName(Role::translucentSurface));
}

// Covers what happens when the copy button is pressed again while "Copied" still shows from the
// first press.
void RowKitTest::twoQuickCopiesClearAfterTheFirst()
{
    CodeCopy copy;
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> jobs;
    // The replacement scheduler only collects the delayed jobs. The test then runs them by hand,
    // in the order it wants, with no real waiting and no dependence on the speed of the machine.
    copy.setScheduler([&](std::chrono::milliseconds delay, std::function<void()> job) { jobs.append({delay, std::move(job)}); });
    // Different text goes in first, so that finding the code on the clipboard afterwards proves
    // that copy() put it there.
    QGuiApplication::clipboard()->setText(u"something else"_qs);
    copy.copy(u"WDJB-MJHT"_qs);
    QVERIFY(copy.copied());
    QCOMPARE(QGuiApplication::clipboard()->text(), u"WDJB-MJHT"_qs);
    copy.copy(u"WDJB-MJHT"_qs);
    QVERIFY(copy.copied());
    // The second press adds a job of its own and does not replace or cancel the first, so two are
    // waiting, the first with a delay of 1200 ms.
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs[0].first, std::chrono::milliseconds(1200));
    // The first press's clear hides "Copied", though the second press came later.
    jobs[0].second();
    QVERIFY(!copy.copied());
    // The later clear finds the flag already down and must leave it so, rather than toggle it back
    // on.
    jobs[1].second();
    QVERIFY(!copy.copied());
}

// An empty help text stands for a row that has no tooltip to show.
void RowKitTest::rowButtonHoverAndHelp_data()
{
    QTest::addColumn<QString>("help");
    QTest::newRow("with a tooltip") << u"Open the console"_qs;
    QTest::newRow("without") << QString();
}

void RowKitTest::rowButtonHoverAndHelp()
{
    QFETCH(QString, help);
    QmlSmoke smoke;
    // Loaded from inline QML because the row takes its content as a child item, which a map of
    // initial properties cannot express. The last argument is the width, and the highlight's width
    // below is worked out from it.
    QQuickItem *row = smoke.loadQml("import QtQuick\nimport Brellow.Ui\n"
                                    "RowButton { rowHeight: 26; Text { text: \"Row title\" } }",
                                    {{u"help"_qs, help}}, 300);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(row->height(), 26.0);
    QVERIFY(smoke.findText(u"Row title"_qs));
    QQuickItem *highlight = smoke.findByObjectName(u"highlight"_qs);
    QVERIFY(highlight);
    // The pointer is moved away first, since the resting state can only be checked when nothing is
    // hovering over the row.
    smoke.leave();
    QVERIFY(!row->property("hovered").toBool());
    // Inset 6 from the panel's edges; the highlight is the whole clickable area.
    QCOMPARE(highlight->x(), 6.0);
    // The inset of 6 applies on both sides, so 300 leaves 288.
    QCOMPARE(highlight->width(), 300.0 - 12);
    QVERIFY(sameColour(colourOf(highlight), Role::clear));
    smoke.hover(row);
    QVERIFY(row->property("hovered").toBool());
    QVERIFY(sameColour(colourOf(highlight), Role::hoverFill));
    // Pressed, the label dims to 70 %; released, it is whole again and the row ran its action.
    QSignalSpy clicked(row, SIGNAL(clicked()));
    // Press and release are sent apart, instead of as one click, so that the label's opacity can
    // be read while the button is down.
    auto *label = row->property("contentItem").value<QQuickItem *>();
    // Mouse events take window coordinates. With a height of 26, y 13 is the middle of the row,
    // and x 20 lies well past the inset of 6, so the press lands on the clickable area.
    const QPoint inside(20, 13);
    QTest::mousePress(smoke.window(), Qt::LeftButton, {}, inside);
    QCOMPARE(label->opacity(), 0.7);
    QTest::mouseRelease(smoke.window(), Qt::LeftButton, {}, inside);
    QCOMPARE(label->opacity(), 1.0);
    QCOMPARE(clicked.count(), 1);
    // The tooltip object exists even when the help text is empty; what must differ between the two
    // cases is whether it becomes visible.
    QObject *tip = toolTipOf(row);
    QVERIFY(tip);
    QCOMPARE(tip->property("text").toString(), help);
    // The pointer has stayed on the row since the hover above. Showing nothing can only be proved
    // by waiting a fixed time, whereas a tooltip that should appear is polled for and lets the
    // test go on as soon as it does.
    if (help.isEmpty()) {
        // Past the tooltip's delay, still none.
        QTest::qWait(1000);
        QVERIFY(!tip->property("visible").toBool());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("visible").toBool(), 5000);
        // In the palette: the surface with a hairline, not the style's stock box.
        auto *ground = tip->property("background").value<QQuickItem *>();
        QVERIFY(ground);
        QVERIFY(sameColour(colourOf(ground), Role::surface));
    }
    // Asked a second time because bindings for hovering, pressing and the tooltip run only after
    // loading, and may log warnings that the first check came too early to see.
    QML_SMOKE_NO_WARNINGS(smoke);
}

// The row itself sets nothing: enabled is false on the surrounding item, and Qt Quick passes that
// down to its children. This is how a whole group of rows can be switched off at once.
void RowKitTest::disabledRowIgnoresClicks()
{
    QmlSmoke smoke;
    QQuickItem *box = smoke.loadQml("import QtQuick\nimport Brellow.Ui\n"
                                    "Item { width: 300; height: 24; enabled: false\n"
                                    "  MenuRow { objectName: \"row\"; width: 300; title: \"Add Network…\" } }");
    QVERIFY(box);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *row = smoke.findByObjectName(u"row"_qs);
    // The string form of the signal is needed because clicked is looked up by name on an item
    // known here only as a QQuickItem.
    QSignalSpy clicked(row, SIGNAL(clicked()));
    smoke.hover(row);
    smoke.click(row);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(sameColour(colourOf(smoke.findByObjectName(u"highlight"_qs)), Role::clear));
    QVERIFY(sameColour(colourOf(smoke.findText(u"Add Network…"_qs)), Role::textTertiary));
}

void RowKitTest::menuRow_data()
{
    QTest::addColumn<bool>("emphasis");
    QTest::addColumn<QString>("shortcut");
    QTest::newRow("plain") << false << QString();
    QTest::newRow("emphasised, with shortcut") << true << u"Ctrl+Q"_qs;
}

// The emphasis brings two things together, a heavier title and an accent dot, while the shortcut
// text depends only on being non-empty.
void RowKitTest::menuRow()
{
    QFETCH(bool, emphasis);
    QFETCH(QString, shortcut);
    QmlSmoke smoke;
    QQuickItem *row = smoke.load(u"MenuRow"_qs, {{u"title"_qs, u"Quit Brellow"_qs}, {u"emphasis"_qs, emphasis},
                                                 {u"shortcut"_qs, shortcut}, {u"help"_qs, u"Leave"_qs}}, 300);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(row->height(), 24.0);
    QVERIFY(smoke.findByAccessibleName(u"Quit Brellow"_qs));
    QQuickItem *title = smoke.findText(u"Quit Brellow"_qs);
    QVERIFY(title);
    QVERIFY(sameColour(colourOf(title), Role::label));
    QVERIFY(!title->property("truncated").toBool());
    // InterfaceFont gives a plain int, so it is cast to the font's weight type for the comparison.
    // The plain title has to be exactly Normal.
    QCOMPARE(title->property("font").value<QFont>().weight(), emphasis ? QFont::Weight(InterfaceFont::medium()) : QFont::Normal);
    QCOMPARE(title->property("font").value<QFont>().pixelSize(), 13);
    QCOMPARE(smoke.findText(u"Ctrl+Q"_qs) != nullptr, !shortcut.isEmpty());
    // The flag stays false when the dot is missing, hidden or in another colour. The emphasised
    // case therefore needs a dot that is both shown and in the accent colour, while the plain case
    // passes with a dot that exists but is hidden.
    bool dotShown = false;
    for (QQuickItem *item : smoke.items()) {
        if (item->objectName() == u"dot"_qs && QmlSmoke::isShown(item))
            dotShown = sameColour(colourOf(item), Role::accent);
    }
    QCOMPARE(dotShown, emphasis);
    QSignalSpy clicked(row, SIGNAL(clicked()));
    smoke.click(row);
    QCOMPARE(clicked.count(), 1);
}

void RowKitTest::iconRow()
{
    QmlSmoke smoke;
    QQuickItem *row = smoke.load(u"IconRow"_qs, {{u"symbol"_qs, u"plus"_qs}, {u"title"_qs, u"Add Network…"_qs}}, 300);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(row->height(), 26.0);
    QVERIFY(smoke.findByAccessibleName(u"Add Network…"_qs));
    QVERIFY(smoke.findText(u"Add Network…"_qs));
    QQuickItem *symbol = smoke.findText(Symbols::glyphFor(u"plus"_qs));
    QVERIFY(symbol);
    QVERIFY(sameColour(colourOf(symbol), Role::textSecondary));
    // The title starts after the 24-point icon column and the 8-point gap.
    QQuickItem *title = smoke.findText(u"Add Network…"_qs);
    // The terms add up to 46: the highlight's inset of 6, another 8 before the icon column, the
    // column's 24 and the gap of 8. emptyLine expects its text at the same x, so the two line up
    // in a panel.
    QCOMPARE(title->mapToItem(row, QPointF(0, 0)).x(), 6.0 + 8 + 24 + 8);
    QVERIFY(!title->property("truncated").toBool());
    // No help was given, so either no tooltip object or one that is not visible is accepted.
    QCOMPARE(toolTipOf(row) ? toolTipOf(row)->property("visible").toBool() : false, false);
}

void RowKitTest::showAllRow()
{
    QmlSmoke smoke;
    QQuickItem *row = smoke.load(u"ShowAllRow"_qs, {{u"title"_qs, u"Show all 12 Devices"_qs}}, 300);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(u"Show all 12 Devices"_qs));
    QQuickItem *title = smoke.findText(u"Show all 12 Devices"_qs);
    // With room to spare the title is whole.
    QVERIFY(!title->property("truncated").toBool());
    QVERIFY(sameColour(colourOf(title), Role::textSecondary));
    // The test passes no help text, so this is the component's own default, and the hover below
    // shows that it reaches the tooltip.
    QCOMPARE(row->property("help").toString(), u"Open the console"_qs);
    smoke.hover(row);
    QTRY_VERIFY_WITH_TIMEOUT(toolTipOf(row)->property("visible").toBool(), 5000);
}

// Repeats the edge cases of deviceStatus on the loaded component. The dot is hollow only in the
// offline row, so the state can be told without relying on colour. That row also has a connection
// of "relayed", which must not show.
void RowKitTest::deviceRow_data()
{
    QTest::addColumn<QString>("os");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("hollow");
    QTest::addColumn<Role>("nameColour");
    QTest::addColumn<Role>("dotColour");
    QTest::newRow("Linux, direct") << "Linux" << true << "direct" << "server.rack" << "Direct" << false << Role::label << Role::statusGreen;
    QTest::newRow("offline relayed") << "linux" << false << "relayed" << "server.rack" << "Offline" << true << Role::textSecondary << Role::statusGrey;
    QTest::newRow("iOS relayed") << "iOS" << true << "relayed" << "iphone" << "Relayed" << false << Role::label << Role::statusAmber;
    QTest::newRow("unknown os") << "" << true << "" << "desktopcomputer" << "Online" << false << Role::label << Role::statusGreen;
}

void RowKitTest::deviceRow()
{
    QFETCH(QString, os);
    QFETCH(bool, online);
    QFETCH(QString, connection);
    QFETCH(QString, symbol);
    QFETCH(QString, word);
    QFETCH(bool, hollow);
    QFETCH(Role, nameColour);
    QFETCH(Role, dotColour);
    QmlSmoke smoke;
    QQuickItem *row = smoke.load(u"DeviceRow"_qs, {{u"name"_qs, u"nas"_qs}, {u"address"_qs, u"100.64.0.2"_qs},
                                                   {u"os"_qs, os}, {u"online"_qs, online}, {u"connection"_qs, connection}}, 320);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(row->height(), 26.0);
    QVERIFY(smoke.findByAccessibleName(u"nas, %1, 100.64.0.2. Copy"_qs.arg(word)));
    QCOMPARE(row->property("help").toString(), u"Copy nas's address"_qs);
    QCOMPARE(smoke.findByObjectName(u"osSymbol"_qs)->property("text").toString(), Symbols::glyphFor(symbol));
    QVERIFY(sameColour(colourOf(smoke.findText(u"nas"_qs)), nameColour));
    QQuickItem *statusWord = smoke.findText(word);
    QVERIFY(statusWord);
    // Online, the word takes the dot's colour. Offline the dot is statusGrey but the word
    // textSecondary, so the dot's column cannot serve for both.
    QVERIFY(sameColour(colourOf(statusWord), online ? dotColour : Role::textSecondary));
    QQuickItem *dot = smoke.findByObjectName(u"statusDot"_qs);
    QCOMPARE(dot->property("hollow").toBool(), hollow);
    QVERIFY(sameColour(colourOf(dot), dotColour));
    QQuickItem *address = smoke.findText(u"100.64.0.2"_qs);
    QVERIFY(address);
    // The family is asked of a temporary RowKit object, so the test follows whichever fixed-width
    // font the kit picks on this machine.
    QCOMPARE(address->property("font").value<QFont>().family(), RowKit().monospaceFamily());
    QVERIFY(!smoke.findText(u"Copied"_qs));
}

void RowKitTest::longDeviceNameIsCutNotTheAddress()
{
    QmlSmoke smoke;
    const QString longName = u"a-very-long-device-name-that-will-not-fit-in-the-row"_qs;
    QQuickItem *row = smoke.load(u"DeviceRow"_qs, {{u"name"_qs, longName}, {u"address"_qs, u"100.64.0.4"_qs},
                                                   {u"online"_qs, true}}, 320);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *name = smoke.findText(longName);
    // Layout may settle only after loading returns, so the cut is polled for. Eliding in the
    // middle keeps both ends of the name readable, which helps with devices whose names differ
    // only at the end.
    QTRY_VERIFY_WITH_TIMEOUT(name->property("truncated").toBool(), 5000);
    QCOMPARE(name->property("elide").toInt(), int(Qt::ElideMiddle));
    QQuickItem *address = smoke.findText(u"100.64.0.4"_qs);
    QVERIFY(!address->property("truncated").toBool());
    // A width of at least the implicit width means the address got all the room it asks for, so
    // the name alone gives way. The slot holding the address also keeps its minimum of 84, and the
    // status word stays whole.
    QVERIFY(address->width() >= address->implicitWidth());
    QVERIFY(smoke.findByObjectName(u"trailing"_qs)->width() >= 84);
    QVERIFY(!smoke.findText(u"Online"_qs)->property("truncated").toBool());
    // Nothing spills past the row's right inset.
    const QRectF addressInRow = address->mapRectToItem(row, address->boundingRect());
    // The right inset of 14 leaves 306 of the 320 for content; the half point allows for rounding
    // in the layout.
    QVERIFY(addressInRow.right() <= 320 - 14 + 0.5);
}

// "Copied" takes the place of the address for a moment, and nothing in the row may shift when it
// does. The row is 600 wide here so that the long address used further down has room to widen the
// slot.
void RowKitTest::copiedSlotKeepsItsWidth()
{
    QmlSmoke smoke;
    QQuickItem *row = smoke.load(u"DeviceRow"_qs, {{u"name"_qs, u"nas"_qs}, {u"address"_qs, u"100.64.0.2"_qs},
                                                   {u"online"_qs, true}}, 600);
    QVERIFY(row);
    QQuickItem *trailing = smoke.findByObjectName(u"trailing"_qs);
    QQuickItem *name = smoke.findText(u"nas"_qs);
    // Both rectangles are taken in the row's coordinates before the switch, since a slot could
    // keep its width and still move, or push the name aside.
    const QRectF before = trailing->mapRectToItem(row, trailing->boundingRect());
    const QPointF nameBefore = name->mapToItem(row, QPointF(0, 0));
    QVERIFY(trailing->width() >= 84);
    // The state is set directly, without a click. processEvents() then lets pending layout work
    // finish, so that the positions read next are the final ones.
    row->setProperty("copied", true);
    QCoreApplication::processEvents();
    QVERIFY(smoke.findText(u"Copied"_qs));
    QVERIFY(sameColour(colourOf(smoke.findText(u"Copied"_qs)), Role::accent));
    QVERIFY(!smoke.findText(u"100.64.0.2"_qs));
    QCOMPARE(trailing->mapRectToItem(row, trailing->boundingRect()), before);
    QCOMPARE(name->mapToItem(row, QPointF(0, 0)), nameBefore);
    // A long address: the slot keeps the address's width while "Copied" shows.
    row->setProperty("copied", false);
    row->setProperty("address", u"fd7a:115c:a1e0:ab12:4843:cd96:6258:b240"_qs);
    // The short address may fit within the minimum of 84, so the test waits for the slot to grow
    // beyond it before noting the width. Noted too early, the width would be that of the old
    // address.
    QTRY_VERIFY_WITH_TIMEOUT(trailing->width() > 84, 5000);
    const qreal wide = trailing->width();
    row->setProperty("copied", true);
    QCoreApplication::processEvents();
    QCOMPARE(trailing->width(), wide);
    QML_SMOKE_NO_WARNINGS(smoke);
}

// The two rows differ in both inputs at once. The url decides the label, help, symbols and whether
// the address shows; offline decides the name's colour and the word "Offline".
void RowKitTest::serviceRow_data()
{
    QTest::addColumn<QString>("openUrl");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("help");
    QTest::newRow("web, online") << "http://wiki.home.net" << false << "wiki, open in the browser" << "Open http://wiki.home.net";
    QTest::newRow("plain, offline") << "" << true << "wiki, 100.64.0.9. Copy" << "Copy wiki's address";
}

void RowKitTest::serviceRow()
{
    QFETCH(QString, openUrl);
    QFETCH(bool, offline);
    QFETCH(QString, label);
    QFETCH(QString, help);
    QmlSmoke smoke;
    QQuickItem *row = smoke.load(u"ServiceRow"_qs, {{u"name"_qs, u"wiki"_qs}, {u"address"_qs, u"100.64.0.9"_qs},
                                                    {u"openUrl"_qs, openUrl}, {u"offline"_qs, offline}}, 320);
    QVERIFY(row);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(label));
    QCOMPARE(row->property("help").toString(), help);
    QVERIFY(sameColour(colourOf(smoke.findText(u"wiki"_qs)), offline ? Role::textSecondary : Role::label));
    QCOMPARE(smoke.findText(u"Offline"_qs) != nullptr, offline);
    // A row that opens a page shows the open symbol in place of the address, and a row that copies
    // shows the address, so exactly one of the two is visible in each case.
    QCOMPARE(smoke.findText(u"100.64.0.9"_qs) != nullptr, openUrl.isEmpty());
    QCOMPARE(QmlSmoke::isShown(smoke.findByObjectName(u"openSymbol"_qs)), !openUrl.isEmpty());
    QCOMPARE(smoke.findByObjectName(u"kindSymbol"_qs)->property("text").toString(),
             Symbols::glyphFor(openUrl.isEmpty() ? u"point.3.connected.trianglepath.dotted"_qs : u"globe"_qs));
}

void RowKitTest::twoLines_data()
{
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("title only") << QString() << false;
    QTest::newRow("one line") << u"jo@example.com"_qs << false;
    QTest::newRow("wrapping") << u"jo@example.com"_qs << true;
}

void RowKitTest::twoLines()
{
    QFETCH(QString, subtitle);
    QFETCH(bool, wraps);
    QmlSmoke smoke;
    QQuickItem *lines = smoke.load(u"TwoLines"_qs, {{u"title"_qs, u"Home"_qs}, {u"subtitle"_qs, subtitle}, {u"wraps"_qs, wraps}}, 200);
    QVERIFY(lines);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(RowKit::twoLinesAccessibleName(u"Home"_qs, subtitle)));
    QVERIFY(smoke.findText(u"Home"_qs));
    QQuickItem *sub = smoke.findByObjectName(u"subtitle"_qs);
    QCOMPARE(QmlSmoke::isShown(sub), !subtitle.isEmpty());
    // The limit is set whether or not there is a subtitle: two lines when wrapping is allowed,
    // otherwise one.
    QCOMPARE(sub->property("maximumLineCount").toInt(), wraps ? 2 : 1);
    // A hidden subtitle must not leave its height or spacing behind, so the whole is exactly as
    // tall as the title.
    if (subtitle.isEmpty())
        QCOMPARE(lines->implicitHeight(), smoke.findText(u"Home"_qs)->implicitHeight());
}

void RowKitTest::sectionHeader()
{
    QmlSmoke smoke;
    QQuickItem *header = smoke.load(u"SectionHeader"_qs, {{u"title"_qs, u"Devices"_qs}, {u"detail"_qs, u"3 online"_qs}}, 300);
    QVERIFY(header);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *named = smoke.findByAccessibleName(u"Devices"_qs);
    QVERIFY(named);
    // The heading role lets screen reader users jump from section to section. It is checked on the
    // item that carries the name, since a role elsewhere would not be announced with it.
    QCOMPARE(QmlSmoke::accessibleProperty(named, "role").toInt(), int(QAccessible::Heading));
    QVERIFY(sameColour(colourOf(smoke.findText(u"Devices"_qs)), Role::textSecondary));
    QVERIFY(sameColour(colourOf(smoke.findText(u"3 online"_qs)), Role::textTertiary));
    QCOMPARE(smoke.findText(u"Devices"_qs)->mapToItem(header, QPointF(0, 0)).x(), 14.0);
}

void RowKitTest::emptyLine()
{
    QmlSmoke smoke;
    QQuickItem *line = smoke.load(u"EmptyLine"_qs, {{u"text"_qs, u"No other Devices yet."_qs}}, 300);
    QVERIFY(line);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *text = smoke.findText(u"No other Devices yet."_qs);
    QVERIFY(text);
    // 46 is where iconRow's title starts, 6 + 8 + 24 + 8, so the line stands under the titles of
    // the rows around it and not under their icons.
    QCOMPARE(text->mapToItem(line, QPointF(0, 0)).x(), 46.0);
    QVERIFY(sameColour(colourOf(text), Role::textSecondary));
}

void RowKitTest::notice_data()
{
    QTest::addColumn<bool>("inset");
    QTest::addColumn<QString>("button");
    QTest::newRow("inset with button") << true << u"Try Again"_qs;
    QTest::newRow("compact") << false << QString();
}

void RowKitTest::notice()
{
    QFETCH(bool, inset);
    QFETCH(QString, button);
    QmlSmoke smoke;
    // The component takes a finished colour, not a role, so it is resolved here, with false for
    // the light appearance that init() forces.
    const QColor danger = Palette::resolve(Role::danger, false);
    QQuickItem *notice = smoke.load(u"Notice"_qs, {{u"symbol"_qs, u"exclamationmark.circle"_qs}, {u"color"_qs, danger},
                                                   {u"text"_qs, u"The Panel could not be reached."_qs},
                                                   {u"buttonTitle"_qs, button}, {u"inset"_qs, inset}}, 300);
    QVERIFY(notice);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(u"The Panel could not be reached."_qs));
    // The icon is an ordinary text item showing a glyph, so it is found by its text, and hidden
    // items are passed over.
    QQuickItem *symbol = nullptr;
    for (QQuickItem *item : smoke.items()) {
        if (item->property("text").toString() == Symbols::glyphFor(u"exclamationmark.circle"_qs) && QmlSmoke::isShown(item))
            symbol = item;
    }
    QVERIFY(symbol);
    QCOMPARE(colourOf(symbol).rgba(), danger.rgba());
    QQuickItem *text = smoke.findText(u"The Panel could not be reached."_qs);
    // Inset, the text starts at 14 + 24 + 8 = 46, in line with the rows' titles. Compact, there is
    // no fixed icon column, and the text follows the symbol's actual width after a gap of 6.
    QCOMPARE(text->mapToItem(notice, QPointF(0, 0)).x(), inset ? 14.0 + 24 + 8 : symbol->width() + 6);
    QQuickItem *buttonItem = button.isEmpty() ? nullptr : smoke.findByAccessibleName(button);
    QCOMPARE(buttonItem != nullptr, !button.isEmpty());
    if (buttonItem) {
        // The spy watches the notice, not the button inside it: the click has to be passed on as
        // the notice's own signal, which is what a user of the component connects to.
        QSignalSpy clicked(notice, SIGNAL(buttonClicked()));
        smoke.click(buttonItem);
        QCOMPARE(clicked.count(), 1);
    }
}

void RowKitTest::skeleton_data()
{
    QTest::addColumn<bool>("reduceMotion");
    QTest::newRow("pulsing") << false;
    QTest::newRow("reduced motion: still") << true;
}

void RowKitTest::skeleton()
{
    QFETCH(bool, reduceMotion);
    // Set before loading, so that the component starts in the state under test.
    Appearance::instance()->forceReduceMotion(reduceMotion);
    QmlSmoke smoke;
    QQuickItem *skeleton = smoke.load(u"SkeletonRows"_qs, {}, 300);
    QVERIFY(skeleton);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(u"Connecting"_qs));
    // Three rows of 26 and 6 of padding make 84. The bar widths in the loop are those of
    // skeletonBarWidth: 70, 88 and 106.
    QCOMPARE(skeleton->implicitHeight(), 6.0 + 3 * 26);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(smoke.findByObjectName(u"bar%1"_qs.arg(i))->width(), 70.0 + 18 * i);
    // Two things share the name: this child object is the animation, while the skeleton's own
    // pulse property, written below, is the value it drives.
    QObject *pulse = skeleton->findChild<QObject *>(u"pulse"_qs);
    QVERIFY(pulse);
    QCOMPARE(pulse->property("running").toBool(), !reduceMotion);
    if (reduceMotion) {
        // Even mid-pulse the block stays at full opacity.
        skeleton->setProperty("pulse", 0.5);
        QCOMPARE(skeleton->opacity(), 1.0);
    } else {
        // Falling below 0.95 shows that the animation really changes the opacity, which its
        // running flag alone would not prove.
        QTRY_VERIFY_WITH_TIMEOUT(skeleton->opacity() < 0.95, 5000);
    }
}

void RowKitTest::rule()
{
    QmlSmoke smoke;
    QQuickItem *rule = smoke.load(u"Rule"_qs, {}, 300);
    QVERIFY(rule);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *line = smoke.findByObjectName(u"line"_qs);
    QCOMPARE(line->height(), 1.0);
    QCOMPARE(line->x(), 14.0);
    // The line is inset by 14 on both sides, so 300 leaves 272. The component's height of 9 puts
    // space around the line of 1, so rows above and below need no margins of their own.
    QCOMPARE(line->width(), 300.0 - 28);
    QCOMPARE(rule->implicitHeight(), 9.0);
    QCOMPARE(colourOf(line), Palette::resolve(Role::separator, false));
}

void RowKitTest::panelBackground_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("opaque");
    QTest::newRow("light, translucent") << false << false;
    QTest::newRow("light, opaque") << false << true;
    QTest::newRow("dark, translucent") << true << false;
    QTest::newRow("dark, opaque") << true << true;
}

// Both settings are made before loading. The four cases cross them because the opaque flag picks
// the role and the dark flag picks that role's colour.
void RowKitTest::panelBackground()
{
    QFETCH(bool, dark);
    QFETCH(bool, opaque);
    Appearance::instance()->force(dark ? Appearance::Forced::dark : Appearance::Forced::light);
    Appearance::instance()->setOpaqueBackground(opaque);
    QmlSmoke smoke;
    QQuickItem *ground = smoke.load(u"PanelBackground"_qs, {{u"width"_qs, 100}, {u"height"_qs, 40}});
    QVERIFY(ground);
    QML_SMOKE_NO_WARNINGS(smoke);
    const QColor fill = colourOf(ground);
    QCOMPARE(fill, Palette::resolve(opaque ? Role::surface : Role::translucentSurface, dark));
    // Guards the palette as well as the component: the surface role must be fully opaque and the
    // translucent one must not, in light and in dark.
    QCOMPARE(fill.alpha() == 255, opaque);
    QQuickItem *wash = smoke.findByObjectName(u"wash"_qs);
    // The wash belongs to the translucent look only. Its colour is checked in the opaque cases
    // too, since a hidden item keeps its properties.
    QCOMPARE(QmlSmoke::isShown(wash), !opaque);
    QCOMPARE(colourOf(wash), Palette::resolve(Role::glassWash, dark));
}

void RowKitTest::codeWell()
{
    QmlSmoke smoke;
    QQuickItem *well = smoke.load(u"CodeWell"_qs, {{u"code"_qs, u"WDJB-MJHT"_qs}, {u"size"_qs, 22}}, 300);
    QVERIFY(well);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *code = smoke.findByAccessibleName(u"Code W D J B - M J H T"_qs);
    QVERIFY(code);
    // The spelled-out form is for assistive technology only. The visible text stays as issued, so
    // a selection made with the mouse copies a usable code.
    QCOMPARE(code->property("text").toString(), u"WDJB-MJHT"_qs);
    QVERIFY(code->property("selectByMouse").toBool());
    // The spacing grows with the size: 0.08 × 22 is 1.76, which is not a whole number of 64ths, so
    // the font holds a value just beside it, and an exact comparison would fail.
    const QFont font = code->property("font").value<QFont>();
    QCOMPARE(font.pixelSize(), 22);
    // QFont keeps letter spacing in 64ths of a point.
    QVERIFY(std::abs(font.letterSpacing() - 0.08 * 22) <= 1.0 / 64);
    QCOMPARE(well->property("radius").toReal(), 8.0);
    QQuickItem *button = smoke.findByAccessibleName(u"Copy the code"_qs);
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), u"Copy"_qs);
    // Emptied first, so that the code can only have come from the click.
    QGuiApplication::clipboard()->clear();
    smoke.click(button);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"WDJB-MJHT"_qs);
    QCOMPARE(button->property("text").toString(), u"Copied"_qs);
    QVERIFY(well->property("copied").toBool());
    // Here the real timer runs, unlike in twoQuickCopiesClearAfterTheFirst, so the test waits for
    // the flag to drop by itself, with a generous limit for slow machines. The button's title must
    // then return to "Copy".
    QTRY_VERIFY_WITH_TIMEOUT(!well->property("copied").toBool(), 10000);
    QCOMPARE(button->property("text").toString(), u"Copy"_qs);
    QML_SMOKE_NO_WARNINGS(smoke);
}

// The copy button is there by default, as codeWell finds it without asking; this covers switching
// it off.
void RowKitTest::codeWellWithoutCopy()
{
    QmlSmoke smoke;
    QQuickItem *well = smoke.load(u"CodeWell"_qs, {{u"code"_qs, u"AB12"_qs}, {u"copyable"_qs, false}}, 300);
    QVERIFY(well);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(!QmlSmoke::isShown(smoke.findByAccessibleName(u"Copy the code"_qs)));
}

void RowKitTest::leadAndGap()
{
    QmlSmoke smoke;
    QQuickItem *lead = smoke.loadQml("import QtQuick\nimport Brellow.Ui\n"
                                     "Lead { Rectangle { objectName: \"box\"; width: 10; height: 10 } }");
    QVERIFY(lead);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(lead->implicitWidth(), 24.0);
    // The child is centred in the column: (24 − 10) / 2 = 7. Icons of different widths therefore
    // share one axis from row to row.
    QCOMPARE(smoke.findByObjectName(u"box"_qs)->mapToItem(lead, QPointF(0, 0)).x(), 7.0);
    // The checks on the first component are finished before this second load. The column of 24 and
    // the gap of 8 are the two widths that iconRow adds up for its title.
    QQuickItem *gap = smoke.load(u"Gap"_qs);
    QVERIFY(gap);
    QCOMPARE(gap->implicitWidth(), 8.0);
    QCOMPARE(gap->implicitHeight(), 1.0);
}

void RowKitTest::smallButtonFollowsAppearance_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Loads the button under each appearance; the expected colours follow because sameColour resolves
// the role for the appearance in force.
void RowKitTest::smallButtonFollowsAppearance()
{
    QFETCH(bool, dark);
    Appearance::instance()->force(dark ? Appearance::Forced::dark : Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *button = smoke.load(u"SmallButton"_qs, {{u"text"_qs, u"Try Again"_qs}});
    QVERIFY(button);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(u"Try Again"_qs));
    QCOMPARE(button->property("font").value<QFont>().pixelSize(), 11);
    QQuickItem *title = smoke.findText(u"Try Again"_qs);
    QVERIFY(title);
    QVERIFY(sameColour(colourOf(title), Role::label));
    // The translucent wash itself, not an opaque fill that hides the title.
    auto *background = button->property("background").value<QQuickItem *>();
    QVERIFY(background);
    QVERIFY(sameColour(colourOf(background), Role::hoverFill));
}

void RowKitTest::regularButtonFollowsAppearance_data()
{
    // Calling the other function directly works because addColumn and newRow fill the table of the
    // test now being prepared, not of the function they are written in.
    smallButtonFollowsAppearance_data();
}

void RowKitTest::regularButtonFollowsAppearance()
{
    QFETCH(bool, dark);
    Appearance::instance()->force(dark ? Appearance::Forced::dark : Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *button = smoke.load(u"RegularButton"_qs, {{u"text"_qs, u"Cancel"_qs}});
    QVERIFY(button);
    QML_SMOKE_NO_WARNINGS(smoke);
    QVERIFY(smoke.findByAccessibleName(u"Cancel"_qs));
    QCOMPARE(button->property("font").value<QFont>().pixelSize(), 13);
    QQuickItem *title = smoke.findText(u"Cancel"_qs);
    QVERIFY(title);
    QVERIFY(sameColour(colourOf(title), Role::label));
    auto *background = button->property("background").value<QQuickItem *>();
    QVERIFY(background);
    QVERIFY(sameColour(colourOf(background), Role::surface));
    // The border is a grouped property: reading it gives an object, whose colour is then read in a
    // second step.
    QVERIFY(sameColour(background->property("border").value<QObject *>()->property("color").value<QColor>(), Role::separator));
    // Done last, so that the colours above are those of the enabled button. Disabling fades the
    // whole control to half instead of changing its colours.
    button->setEnabled(false);
    QCOMPARE(button->opacity(), 0.5);
}

void RowKitTest::regularSwitchFollowsAppearance_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("checked");
    QTest::newRow("light off") << false << false;
    QTest::newRow("light on") << false << true;
    QTest::newRow("dark off") << true << false;
    QTest::newRow("dark on") << true << true;
}

// The on state shows in two ways, the track's colour and the knob's side, and both are checked in
// light and dark. The knob keeps one role throughout.
void RowKitTest::regularSwitchFollowsAppearance()
{
    QFETCH(bool, dark);
    QFETCH(bool, checked);
    Appearance::instance()->force(dark ? Appearance::Forced::dark : Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *control = smoke.load(u"RegularSwitch"_qs, {{u"checked"_qs, checked}});
    QVERIFY(control);
    QML_SMOKE_NO_WARNINGS(smoke);
    QQuickItem *track = smoke.findByObjectName(u"track"_qs);
    QQuickItem *knob = smoke.findByObjectName(u"knob"_qs);
    QVERIFY(track);
    QVERIFY(knob);
    QVERIFY(sameColour(colourOf(track), checked ? Role::accent : Role::switchTrackOff));
    QVERIFY(sameColour(colourOf(knob), Role::switchKnob));
    // The knob sits on the on side when on.
    QCOMPARE(knob->x() + knob->width() / 2 > track->width() / 2, checked);
}

// The spinner is loaded stopped, so that the spokes hold still while their strengths are compared.
void RowKitTest::spinnerShowsSpokes()
{
    Appearance::instance()->force(Appearance::Forced::light);
    QmlSmoke smoke;
    QQuickItem *spinner = smoke.load(u"Spinner"_qs, {{u"running"_qs, false}});
    QVERIFY(spinner);
    QML_SMOKE_NO_WARNINGS(smoke);
    QCOMPARE(spinner->implicitWidth(), 16.0);
    // Eight visible spokes around the centre, fading from the head: a still frame is no dot.
    QList<QQuickItem *> spokes;
    // Only direct children are looked at, and they are picked by name, so helper items inside the
    // spinner do not count as spokes.
    for (QQuickItem *child : spinner->childItems()) {
        if (child->objectName() == u"spoke"_qs)
            spokes.append(child);
    }
    QCOMPARE(spokes.size(), 8);
    QSet<qreal> strengths;
    for (QQuickItem *spoke : spokes) {
        QVERIFY(sameColour(colourOf(spoke), Role::textSecondary));
        QVERIFY(spoke->height() >= 4.0);
        QVERIFY(spoke->width() >= 1.5);
        // Even the faintest spoke has to stay visible, and the size limits above keep each one
        // from shrinking to a speck.
        QVERIFY(spoke->opacity() > 0.1);
        strengths.insert(spoke->opacity());
    }
    // A set keeps equal values once, so eight entries mean that no two spokes share an opacity.
    // Without that difference the still frame would show no direction.
    QCOMPARE(strengths.size(), 8);
}

// Supplies main() and the application object that the clipboard and the QML windows need. The
// include after it is required because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(RowKitTest)
#include "tst_ui_row_kit.moc"
