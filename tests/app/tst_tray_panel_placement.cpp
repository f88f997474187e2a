// Where the panel appears for each place of the tray icon, and that it never leaves the screen's
// available area.
#include "tray/PanelPlacement.h"

#include <QTest>

Q_DECLARE_METATYPE(PanelPlacement::Edge)

class PanelPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void origin_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<PanelPlacement::Edge>("edge");

        const QSize panel(320, 400);
        // A 1280 × 800 screen with a 24-point top bar: the available area starts below it.
        const QRect underTopBar(0, 24, 1280, 776);
        using Edge = PanelPlacement::Edge;
        QTest::newRow("top bar: under the icon, left edges aligned")
            << QRect(600, 2, 20, 20) << panel << underTopBar << QPoint(600, 26) << Edge::top;
        QTest::newRow("top bar, icon near the right end: kept on screen")
            << QRect(1250, 2, 20, 20) << panel << underTopBar << QPoint(960, 26) << Edge::top;
        QTest::newRow("top bar, icon at the very left")
            << QRect(0, 2, 20, 20) << panel << underTopBar << QPoint(0, 26) << Edge::top;
        // A tray inside the available area (a host without a reserved strip, like trayer).
        QTest::newRow("tray in the available area's top left")
            << QRect(10, 0, 22, 22) << panel << QRect(0, 0, 1280, 800) << QPoint(10, 26) << Edge::top;
        QTest::newRow("bottom bar: above the icon")
            << QRect(1100, 776, 24, 24) << panel << QRect(0, 0, 1280, 776) << QPoint(960, 372) << Edge::bottom;
        QTest::newRow("left dock: beside the icon")
            << QRect(10, 300, 32, 32) << panel << QRect(48, 0, 1232, 800) << QPoint(48, 300) << Edge::left;
        QTest::newRow("left dock, icon low: pushed up to stay on screen")
            << QRect(10, 700, 32, 32) << panel << QRect(48, 0, 1232, 800) << QPoint(48, 400) << Edge::left;
        QTest::newRow("right dock: beside the icon, on its left")
            << QRect(1240, 100, 32, 32) << panel << QRect(0, 0, 1232, 800) << QPoint(912, 100) << Edge::right;
        // A second screen to the right of the first: coordinates are the whole desktop's.
        QTest::newRow("second screen, top bar")
            << QRect(2500, 2, 20, 20) << panel << QRect(1280, 24, 1280, 776) << QPoint(2240, 26) << Edge::top;
        QTest::newRow("unknown icon: top right of the available area")
            << QRect() << panel << underTopBar << QPoint(1280 - 4 - 320, 28) << Edge::top;
        QTest::newRow("empty icon geometry counts as unknown")
            << QRect(600, 2, 0, 0) << panel << underTopBar << QPoint(956, 28) << Edge::top;
        QTest::newRow("panel taller than the area: its top stays visible")
            << QRect(600, 2, 20, 20) << QSize(320, 900) << underTopBar << QPoint(600, 24) << Edge::top;
        QTest::newRow("panel wider than the area: its left stays visible")
            << QRect(100, 2, 20, 20) << QSize(320, 200) << QRect(0, 24, 300, 500) << QPoint(0, 26) << Edge::top;
    }

    void origin()
    {
        QFETCH(QRect, icon);
        QFETCH(QSize, panel);
        QFETCH(QRect, available);
        QFETCH(QPoint, origin);
        QFETCH(PanelPlacement::Edge, edge);
        if (icon.isValid() && !icon.isEmpty())
            QCOMPARE(PanelPlacement::trayEdge(icon, available), edge);
        const QPoint placed = PanelPlacement::origin(icon, panel, available);
        QCOMPARE(placed, origin);
        // Wholly on screen whenever it fits.
        const QRect rect(placed, panel);
        if (panel.width() <= available.width() && panel.height() <= available.height())
            QVERIFY(available.contains(rect));
        // Never over the icon itself when there is room beside it.
        if (icon.isValid() && !icon.isEmpty() && panel.height() <= 400 && available.height() > 600)
            QVERIFY(!rect.intersects(icon));
    }
};

QTEST_APPLESS_MAIN(PanelPlacementTest)
#include "tst_tray_panel_placement.moc"
