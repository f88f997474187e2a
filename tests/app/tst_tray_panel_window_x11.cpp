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
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// A panel's view as the panel builds it (sized by its root item, 320 wide), without the panel:
// by default a plain 240-point rectangle with a row's context menu (closed); or other QML.
QQuickView *standInView(QQmlEngine &engine, const QByteArray &qml = {})
{
    auto *view = new QQuickView(&engine, nullptr);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    auto *component = new QQmlComponent(&engine, view);
    component->setData(qml.isEmpty() ? QByteArray("import QtQuick\nimport QtQuick.Controls\n"
                                                  "Rectangle { width: 320; height: 240; color: 'white'\n"
                                                  "  Menu { objectName: 'menu'; MenuItem { text: 'Sign Out of Lab…' } } }")
                                     : qml,
                       QUrl(QStringLiteral("stand-in.qml")));
    QObject *root = component->create();
    if (!root)
        qWarning("%s", qPrintable(component->errorString()));
    view->setContent(QUrl(QStringLiteral("stand-in.qml")), component, root);
    return view;
}

// What a window manager sends for Alt+F4 or its close button: WM_DELETE_WINDOW, from a
// connection of its own.
bool closeLikeTheWindowManager(const QWindow &window)
{
    xcb_connection_t *connection = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    const bool sent = xcb_flush(connection) > 0;
    xcb_disconnect(connection);
    return sent;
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

        bool make(const QByteArray &qml = {})
        {
            if (!models.ok)
                return false;
            model = &models.makeModel();
            panel = std::make_unique<PanelWindow>(*model, standInView(engine, qml), [this] { ++resets; });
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
        QTest::newRow("the window manager's close (Alt+F4)") << "close";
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
        else if (how == u"close")
            // Sent again each second while the window stays up: now and then one is not acted on.
            QVERIFY(QTest::qWaitFor([&] {
                return !rig.view().isVisible()
                    || (closeLikeTheWindowManager(rig.view()) && QTest::qWaitFor([&] { return !rig.view().isVisible(); }, 1000));
            }, 5000));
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
        QTest::addColumn<bool>("iconKnown");
        QTest::addColumn<bool>("pointerOnIcon");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("pointer on the icon") << true << true << false;
        QTest::newRow("pointer elsewhere") << true << false << true;
        // A StatusNotifierItem tray never says where the icon is: the time alone tells.
        QTest::newRow("icon's place unknown") << false << false << false;
    }

    void clickOnIconWhileOpenClosesIt()
    {
        QFETCH(bool, iconKnown);
        QFETCH(bool, pointerOnIcon);
        QFETCH(bool, reopened);
        Rig rig;
        QVERIFY(rig.make());
        OtherWindow other;
        const QRect icon = iconKnown ? topIcon : QRect();
        QCursor::setPos(topIcon.center());
        QVERIFY(QTest::qWaitFor([&] { return QCursor::pos() == topIcon.center(); }, 5000));
        rig.panel->toggle(icon);
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &rig.view(); }, 5000));
        QCursor::setPos(pointerOnIcon ? topIcon.center() : QPoint(900, 700));
        QVERIFY(QTest::qWaitFor([&] { return (QCursor::pos() == topIcon.center()) == pointerOnIcon; }, 5000));
        other.takeFocus();
        QVERIFY(QTest::qWaitFor([&] { return !rig.view().isVisible(); }, 5000));
        rig.panel->toggle(icon);
        QCOMPARE(rig.panel->isShown(), reopened);
        if (!reopened) {
            // The next click opens it.
            rig.panel->toggle(icon);
            QVERIFY(rig.panel->isShown());
        }
    }

    // A tray that does not say where its icon is: the panel goes where the click was (the
    // pointer), on the side away from the screen's edge the tray sits on.
    void unknownIconPlacesAtTheClick_data()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("top") << QPoint(700, 2) << QPoint(700, 2 + 1 + PanelPlacement::gap);
        QTest::newRow("bottom") << QPoint(500, screen.bottom() - 2) << QPoint(500, screen.bottom() - 2 - PanelPlacement::gap - 240);
        QTest::newRow("left") << QPoint(2, 300) << QPoint(2 + 1 + PanelPlacement::gap, 300);
        QTest::newRow("right") << QPoint(screen.right() - 2, 300) << QPoint(screen.right() - 2 - PanelPlacement::gap - 320, 300);
    }

    void unknownIconPlacesAtTheClick()
    {
        QFETCH(QPoint, click);
        QFETCH(QPoint, origin);
        Rig rig;
        QVERIFY(rig.make());
        QCursor::setPos(click);
        QVERIFY(QTest::qWaitFor([&] { return QCursor::pos() == click; }, 5000));
        rig.panel->toggle(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QCOMPARE(rig.view().position(), origin);
    }

    // A row's context menu left open does not outlive the panel: hidden, every popup closes.
    void hidingClosesItsPopups()
    {
        Rig rig;
        QVERIFY(rig.make());
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QObject *menu = rig.view().rootObject()->findChild<QObject *>(QStringLiteral("menu"));
        QVERIFY(menu);
        QMetaObject::invokeMethod(menu, "open");
        QVERIFY(QTest::qWaitFor([&] { return menu->property("visible").toBool(); }, 5000));
        rig.panel->hide();
        QVERIFY(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000));
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QTest::qWait(200);
        QVERIFY(!menu->property("visible").toBool());
    }

    // Content that grew after the view was made (the model changed before the first opening):
    // its layout knows its height only once polished, and the view would follow on a timer of its
    // own. It is laid out before the window appears: the first frame has the final size.
    void appearsAtItsFinalSize()
    {
        Rig rig;
        QVERIFY(rig.make("import QtQuick\nimport QtQuick.Layouts\n"
                         "ColumnLayout { property int rows: 1; width: 320; spacing: 0\n"
                         "  Repeater { model: rows; Rectangle { Layout.fillWidth: true; implicitHeight: 120 } } }"));
        rig.view().rootObject()->setProperty("rows", 2);
        QVERIFY(rig.view().height() != 240); // not laid out yet
        rig.panel->show(topIcon);
        QCOMPARE(rig.view().height(), 240);
        QCOMPARE(rig.view().position(), QPoint(600, 26));
    }

    // Without a tray host: an ordinary window (framed, in the taskbar) that stays up when it
    // loses the focus or gets Escape, closes like any window and comes back where it was left;
    // a tray that appears while it is up ends the mode at its next close.
    void windowMode()
    {
        Rig rig;
        QVERIFY(rig.make());
        QSignalSpy ended(rig.panel.get(), &PanelWindow::windowModeEnded);
        OtherWindow other;
        rig.panel->setWindowMode(true);
        rig.panel->show(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        const Qt::WindowFlags flags = rig.view().flags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!(flags & Qt::FramelessWindowHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QCOMPARE(rig.view().title(), QStringLiteral("Brellow"));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(rig.view().position(), available.center() - QPoint(320 / 2, 240 / 2));
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &rig.view(); }, 5000));
        QTest::keyClick(&rig.view(), Qt::Key_Escape);
        other.takeFocus();
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other.window; }, 5000));
        QTest::qWait(200);
        QVERIFY(rig.panel->isShown());

        // Moved by the user, closed, opened again: where it was left.
        rig.view().setPosition(100, 120);
        QVERIFY(QTest::qWaitFor([&] { return rig.view().position() == QPoint(100, 120); }, 5000));
        rig.view().close();
        QVERIFY(!rig.panel->isShown());
        rig.panel->show(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QCOMPARE(rig.view().position(), QPoint(100, 120));

        // A tray came: the window stays until it is closed, then the panel is the tray's again.
        rig.panel->setWindowMode(false);
        QVERIFY(rig.panel->windowMode());
        QCOMPARE(ended.count(), 0);
        rig.view().close();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!rig.panel->windowMode());
        QCOMPARE(rig.view().flags() & Qt::WindowType_Mask, Qt::Tool);
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QCOMPARE(rig.view().position(), QPoint(600, 26));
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

    // The view is built when the panel is first shown, and once: start-up loads no view nobody
    // has asked to see. A view that cannot be built leaves the panel unshown.
    void viewIsBuiltWhenFirstShown()
    {
        ModelRig models;
        QVERIFY(models.ok);
        AppModel &model = models.makeModel();
        QQmlEngine engine;
        int built = 0;
        PanelWindow panel(model, [&]() -> QQuickView * {
            ++built;
            return standInView(engine);
        });
        panel.setWindowMode(true);
        panel.setWindowMode(false);
        panel.hide();
        QCOMPARE(built, 0);
        QVERIFY(!panel.view());
        QVERIFY(!panel.isShown());
        panel.show(topIcon);
        QCOMPARE(built, 1);
        QVERIFY(QTest::qWaitForWindowExposed(panel.view()));
        QCOMPARE(panel.view()->position(), QPoint(600, 26));
        QVERIFY(model.isPolling());
        panel.hide();
        panel.show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(panel.view()));
        QCOMPARE(built, 1);

        int tries = 0;
        PanelWindow broken(model, [&]() -> QQuickView * {
            ++tries;
            return nullptr;
        });
        QTest::ignoreMessage(QtWarningMsg, "The menu panel cannot be shown: its view could not be built");
        broken.show(topIcon);
        QCOMPARE(tries, 1);
        QVERIFY(!broken.isShown());
        QVERIFY(!broken.view());
    }

    // A hidden panel gives back what its scene graph holds (the whole graph under the threaded
    // render loop, the caches under the basic one); the next opening draws it again.
    void hiddenPanelDrawsAgain()
    {
        Rig rig;
        QVERIFY(rig.make());
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QVERIFY(QTest::qWaitFor([&] { return rig.view().isSceneGraphInitialized(); }, 5000));
        QVERIFY(!rig.view().isPersistentSceneGraph());
        QVERIFY(!rig.view().isPersistentGraphics());
        rig.panel->hide();
        QTest::qWait(700); // the allocator's trim after the release
        QSignalSpy swapped(&rig.view(), &QQuickWindow::frameSwapped);
        rig.panel->show(topIcon);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QVERIFY(QTest::qWaitFor([&] { return swapped.count() > 0; }, 5000));
        const QImage drawn = rig.view().grabWindow();
        QCOMPARE(drawn.size() / drawn.devicePixelRatio(), QSize(320, 240));
        QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::white));
    }

    // Without a tray too the status loop runs only while the panel is up: closing the window
    // stops it (a bus client that watches keeps it on by itself, StatusWatch).
    void withoutTrayClosingStopsPolling()
    {
        Rig rig;
        QVERIFY(rig.make());
        rig.panel->setWindowMode(true);
        rig.panel->show(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QVERIFY(rig.model->isPolling());
        rig.view().close();
        QVERIFY(!rig.panel->isShown());
        QVERIFY(!rig.model->isPolling());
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
