#include "tray/PanelWindow.h"

#include "model/AppModel.h"
#include "platform/WorkspaceHints.h"
#include "tray/PanelPlacement.h"
#include "ui/Appearance.h"
#include "ui/Palette.h"
#include "ui/ViewLayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <malloc.h>

namespace {

// How long the render thread is given to free the hidden panel's scene graph.
constexpr int releaseSettleMs = 500;

bool isKnown(const QRect &iconGeometry)
{
    return iconGeometry.isValid() && !iconGeometry.isEmpty();
}

} // namespace

PanelWindow::PanelWindow(AppModel &model, QQuickView *view, std::function<void()> willShow, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_willShow(std::move(willShow))
{
    adoptView(view);
}

PanelWindow::PanelWindow(AppModel &model, std::function<QQuickView *()> makeView, std::function<void()> willShow, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_makeView(std::move(makeView))
    , m_willShow(std::move(willShow))
{
}

bool PanelWindow::ensureView()
{
    if (m_view)
        return true;
    if (!m_makeView)
        return false;
    QQuickView *view = m_makeView();
    if (!view)
        return false;
    adoptView(view);
    return true;
}

void PanelWindow::adoptView(QQuickView *view)
{
    m_view.reset(view);
    // A hidden panel keeps its items but not what its scene graph holds: the threaded render
    // loop releases the whole graph as the window hides, the basic one its caches (textures,
    // glyphs); they are made again at the next opening (see onVisibleChanged).
    m_view->setPersistentSceneGraph(false);
    m_view->setPersistentGraphics(false);
    applyFlags();
    m_view->setTitle(QStringLiteral("Brellow"));
    m_view->installEventFilter(this);
    connect(m_view.get(), &QWindow::activeChanged, this, &PanelWindow::onActiveChanged);
    // The height follows the content; a panel above a bottom tray must grow upwards.
    connect(m_view.get(), &QWindow::heightChanged, this, [this] {
        if (isShown() && !m_windowMode)
            place();
    });
    connect(m_view.get(), &QWindow::visibleChanged, this, &PanelWindow::onVisibleChanged);
}

PanelWindow::~PanelWindow()
{
    // The view hides as it is destroyed: nothing of this object may hear it then.
    if (m_view) {
        m_view->removeEventFilter(this);
        disconnect(m_view.get(), nullptr, this, nullptr);
    }
}

void PanelWindow::applyFlags()
{
    if (!m_view)
        return; // applied when the view is built
    if (m_windowMode) {
        m_view->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // Opaque: the translucent ground is for a popup over the desktop, not a framed window.
        m_view->setColor(Palette::resolve(Palette::Role::surface, Appearance::instance()->dark()));
    } else {
        // A popup of our own rather than Qt::Popup: that one grabs pointer and keyboard on X11
        // and would swallow the click on the tray icon that should close it.
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_view->setColor(Qt::transparent);
    }
}

void PanelWindow::setWindowMode(bool on)
{
    m_endWindowModeAtClose = false;
    if (on == m_windowMode)
        return;
    if (!on && isShown()) {
        m_endWindowModeAtClose = true; // a tray came: the window stays until it is closed
        return;
    }
    m_windowMode = on;
    applyFlags();
    if (!on)
        emit windowModeEnded();
}

bool PanelWindow::isShown() const
{
    return m_view && m_view->isVisible();
}

void PanelWindow::toggle(const QRect &iconGeometry)
{
    if (isShown()) {
        hide();
        return;
    }
    if (m_hiddenByFocusLoss.isValid() && m_hiddenByFocusLoss.elapsed() < sameClickMs) {
        m_hiddenByFocusLoss.invalidate();
        return; // the click that just closed it
    }
    // A tray that does not tell where its icon is (StatusNotifierItem) was clicked where the
    // pointer is: the panel goes there.
    show(isKnown(iconGeometry) ? iconGeometry : QRect(QCursor::pos(), QSize(1, 1)));
    m_iconKnown = isKnown(iconGeometry);
}

void PanelWindow::show(const QRect &iconGeometry)
{
    m_iconGeometry = iconGeometry;
    m_iconKnown = isKnown(iconGeometry);
    m_hiddenByFocusLoss.invalidate();
    if (!ensureView()) {
        qWarning("The menu panel cannot be shown: its view could not be built");
        return;
    }
    if (!isShown()) {
        if (m_willShow)
            m_willShow();
        m_model.reloadAccounts();
        // Laid out before it is placed and shown: it appears whole, at its final size.
        if (m_windowMode)
            applyFlags(); // the appearance may have changed meanwhile
        ViewLayout::settle(*m_view);
        place();
        if (!m_windowMode)
            WorkspaceHints::showOnAllWorkspaces(*m_view);
        m_wasActive = false;
    }
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
    // Without a window manager the window system may count the window as active all along
    // (no change is signalled): that is the focus it has.
    if (m_view->isActive())
        m_wasActive = true;
}

void PanelWindow::hide()
{
    if (m_view)
        m_view->hide();
}

void PanelWindow::activateAgain()
{
    m_wasActive = false;
    if (!ensureView())
        return;
    if (!isShown()) {
        ViewLayout::settle(*m_view);
        place();
        WorkspaceHints::showOnAllWorkspaces(*m_view);
    }
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void PanelWindow::onVisibleChanged(bool visible)
{
    // Whatever hides the window (Escape, a focus loss, the window manager's close), its popups
    // go with it and the status loop stops; whatever shows it starts the loop.
    if (visible) {
        m_model.startPolling();
    } else {
        closePopups();
        // The scene graph is not persistent: what it holds goes back now, not at the next frame.
        m_view->releaseResources();
        // The render thread frees it a moment later; the allocator then hands the free pages of
        // its heap back to the system instead of keeping them for a panel that may not open again.
        QTimer::singleShot(releaseSettleMs, this, [] { malloc_trim(0); });
        m_model.stopPolling();
        if (m_windowMode)
            m_windowPosition = m_view->framePosition();
        if (m_endWindowModeAtClose) {
            m_endWindowModeAtClose = false;
            m_windowMode = false;
            applyFlags();
            emit windowModeEnded();
        }
    }
    emit shownChanged(visible);
}

void PanelWindow::closePopups()
{
    // Menus and tooltips are Qt Quick popups, children of the items that declare them (rows of
    // a Repeater included, which are no children of the root): every item of the window is
    // looked at.
    const std::function<void(QQuickItem *)> closeUnder = [&closeUnder](QQuickItem *item) {
        for (QObject *child : item->children()) {
            if (child->inherits("QQuickPopup") && child->property("visible").toBool())
                QMetaObject::invokeMethod(child, "close");
        }
        for (QQuickItem *childItem : item->childItems())
            closeUnder(childItem);
    };
    closeUnder(m_view->contentItem());
}

void PanelWindow::place()
{
    QScreen *screen = nullptr;
    if (isKnown(m_iconGeometry))
        screen = QGuiApplication::screenAt(m_iconGeometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // the window system places it
    m_view->setScreen(screen);
    const QRect available = screen->availableGeometry();
    // Never taller than the screen's free area: past it, the panel's middle scrolls.
    if (QQuickItem *root = m_view->rootObject()) {
        const qreal limit = available.height() - 2 * PanelPlacement::gap;
        if (root->property("maximumHeight").toReal() != limit) {
            root->setProperty("maximumHeight", limit);
            ViewLayout::settle(*m_view);
        }
    }
    if (m_windowMode) {
        // Where the user left it; the first time, centred.
        if (m_windowPosition)
            m_view->setFramePosition(*m_windowPosition);
        else
            m_view->setPosition(available.center() - QPoint(m_view->width() / 2, m_view->height() / 2));
        return;
    }
    m_view->setPosition(PanelPlacement::origin(m_iconGeometry, m_view->size(), available));
}

void PanelWindow::onActiveChanged()
{
    if (m_view->isActive()) {
        m_wasActive = true;
        return;
    }
    // Only a focus the panel had and lost hides it (a window system that never gives it the
    // focus must not close it at once); a modal alert of the panel's own keeps it up.
    if (!isShown() || !m_wasActive || QGuiApplication::modalWindow() || m_windowMode)
        return;
    // The click on the icon that takes the focus comes as an activation right after: the time
    // tells it, since StatusNotifierItem trays never say where their icon is. Where the icon's
    // place is known, the pointer must be on it too.
    if (!m_iconKnown || m_iconGeometry.contains(QCursor::pos()))
        m_hiddenByFocusLoss.start();
    else
        m_hiddenByFocusLoss.invalidate();
    hide();
}

bool PanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.get() && event->type() == QEvent::KeyPress && !m_windowMode) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
            hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
