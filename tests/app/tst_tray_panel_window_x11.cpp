// The panel's popup window under X11 (a private Xvfb, no window manager): where it appears, that
// it takes the focus, hides on Escape and on losing the focus, that a click on the tray icon
// while it is open closes it for good, and that the model polls exactly while it is up.
#include "ModelRig.h"
#include "PrivateXServer.h"

#include "tray/PanelPlacement.h"
#include "tray/PanelWindow.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

namespace {

// A panel's view as the panel builds it (sized by its root item, 320 wide), without the panel.
QQuickView *standInView(QQmlEngine &engine)
{
    auto *view = new QQuickView(&engine, nullptr);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    auto *component = new QQmlComponent(&engine, view);
    component->setData("import QtQuick\nRectangle { width: 320; height: 240; color: 'white' }", QUrl(QStringLiteral("stand-in.qml")));
    QObject *root = component->create();
    if (!root)
        qWarning("%s", qPrintable(component->errorString()));
    view->setContent(QUrl(QStringLiteral("stand-in.qml")), component, root);
    return view;
}

// A window of another application taking the focus.
struct OtherWindow
{
    QWindow window;
    void takeFocus()
    {
        window.setGeometry(40, 500, 200, 100);
        window.show();
        window.requestActivate();
    }
};

} // namespace

class PanelWindowX11Test : public QObject
{
    Q_OBJECT

private:
    struct Rig
    {
        ModelRig models;
        QQmlEngine engine;
        AppModel *model = nullptr;
        std::unique_ptr<PanelWindow> panel;
        int resets = 0;

        bool make()
        {
            if (!models.ok)
                return false;
            model = &models.makeModel();
            panel = std::make_unique<PanelWindow>(*model, standInView(engine), [this] { ++resets; });
            return panel->view()->rootObject() != nullptr;
        }
        QQuickView &view() const { return *panel->view(); }
    };

    const QRect topIcon{600, 0, 22, 22};

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void showPlacesFocusesAndPolls()
    {
        Rig rig;
        QVERIFY(rig.make());
        QVERIFY(!rig.model->isPolling());
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QCOMPARE(rig.view().width(), 320);
        QCOMPARE(rig.view().height(), 240);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(rig.view().position(), PanelPlacement::origin(topIcon, QSize(320, 240), available));
        QCOMPARE(rig.view().position(), QPoint(600, 26));
        const Qt::WindowFlags flags = rig.view().flags();
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &rig.view(); }, 5000));
        QVERIFY(rig.model->isPolling());
        QCOMPARE(rig.resets, 1);

        // Shown again while up: not reset, not moved.
        rig.panel->show(QRect(100, 0, 22, 22));
        QCOMPARE(rig.resets, 1);
    }

    void unknownIconPlacesAtTheTopRight()
    {
        Rig rig;
        QVERIFY(rig.make());
        rig.panel->show(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(rig.view().position(), QPoint(available.right() + 1 - PanelPlacement::gap - 320, available.top() + PanelPlacement::gap));
    }

    void hides_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("focus lost") << "focus lost";
        QTest::newRow("toggle") << "toggle";
    }

    void hides()
    {
        QFETCH(QString, how);
        Rig rig;
        QVERIFY(rig.make());
        OtherWindow other;
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &rig.view(); }, 5000));
        if (how == u"Escape")
            QTest::keyClick(&rig.view(), Qt::Key_Escape);
        else if (how == u"focus lost")
            other.takeFocus();
        else
            rig.panel->toggle(topIcon);
        QVERIFY(QTest::qWaitFor([&] { return !rig.view().isVisible(); }, 5000));
        QVERIFY(!rig.panel->isShown());
        QVERIFY(!rig.model->isPolling());

        // Opened again: reset again, polling again.
        rig.panel->toggle(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QCOMPARE(rig.resets, 2);
        QVERIFY(rig.model->isPolling());
    }

    // The click on the icon that takes the focus from the open panel arrives as an activation
    // right after the focus loss hid the panel: it must leave the panel closed. A click
    // elsewhere that closes the panel does not stop the icon from opening it right after.
    void clickOnIconWhileOpenClosesIt_data()
    {
        QTest::addColumn<bool>("pointerOnIcon");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("pointer on the icon") << true << false;
        QTest::newRow("pointer elsewhere") << false << true;
    }

    void clickOnIconWhileOpenClosesIt()
    {
        QFETCH(bool, pointerOnIcon);
        QFETCH(bool, reopened);
        Rig rig;
        QVERIFY(rig.make());
        OtherWindow other;
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &rig.view(); }, 5000));
        QCursor::setPos(pointerOnIcon ? topIcon.center() : QPoint(900, 700));
        QVERIFY(QTest::qWaitFor([&] { return (QCursor::pos() == topIcon.center()) == pointerOnIcon; }, 5000));
        other.takeFocus();
        QVERIFY(QTest::qWaitFor([&] { return !rig.view().isVisible(); }, 5000));
        rig.panel->toggle(topIcon);
        QCOMPARE(rig.panel->isShown(), reopened);
        if (!reopened) {
            // The next click opens it.
            rig.panel->toggle(topIcon);
            QVERIFY(rig.panel->isShown());
        }
    }

    // Above a bottom tray the panel grows upwards: its bottom edge stays by the icon.
    void followsItsHeight()
    {
        Rig rig;
        QVERIFY(rig.make());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect bottomIcon(700, screen.bottom() - 21, 22, 22);
        rig.panel->show(bottomIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QCOMPARE(rig.view().y() + rig.view().height(), bottomIcon.top() - PanelPlacement::gap);
        rig.view().rootObject()->setHeight(400);
        QVERIFY(QTest::qWaitFor([&] { return rig.view().height() == 400; }, 5000));
        QVERIFY2(QTest::qWaitFor([&] { return rig.view().y() + rig.view().height() == bottomIcon.top() - PanelPlacement::gap; }, 5000),
                 qPrintable(QStringLiteral("y %1, height %2").arg(rig.view().y()).arg(rig.view().height())));
        QCOMPARE(rig.view().width(), 320);
    }

    // Without a tray the status loop runs for the desktop bus: hiding the panel leaves it on.
    void withoutTrayHidingKeepsPolling()
    {
        Rig rig;
        QVERIFY(rig.make());
        rig.panel->setStopsPollingWhenHidden(false);
        rig.model->startPolling();
        rig.panel->show(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        rig.panel->hide();
        QVERIFY(!rig.panel->isShown());
        QVERIFY(rig.model->isPolling());
    }
};

int main(int argc, char *argv[])
{
    PrivateXServer::relaxStringChecks(argv);
    PrivateXServer server;
    if (!server.start())
        return 1;
    server.exportEnvironment();
    int status = 0;
    {
        // The application links Qt Widgets, so Qt Test expects a QApplication.
        QApplication app(argc, argv);
        PanelWindowX11Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_tray_panel_window_x11.moc"
