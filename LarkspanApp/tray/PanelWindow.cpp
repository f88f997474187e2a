#include "tray/PanelWindow.h"

#include "model/AppModel.h"
#include "platform/WorkspaceHints.h"
#include "tray/PanelPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickView>
#include <QScreen>

PanelWindow::PanelWindow(AppModel &model, QQuickView *view, std::function<void()> willShow, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_view(view)
    , m_willShow(std::move(willShow))
{
    // A popup of our own rather than Qt::Popup: that one grabs pointer and keyboard on X11 and
    // would swallow the click on the tray icon that should close it.
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_view->setTitle(QStringLiteral("Brellow"));
    m_view->installEventFilter(this);
    connect(m_view.get(), &QWindow::activeChanged, this, &PanelWindow::onActiveChanged);
    // The height follows the content; a panel above a bottom tray must grow upwards.
    connect(m_view.get(), &QWindow::heightChanged, this, [this] {
        if (isShown())
            place();
    });
    connect(m_view.get(), &QWindow::visibleChanged, this, &PanelWindow::shownChanged);
}

PanelWindow::~PanelWindow()
{
    if (m_view)
        m_view->removeEventFilter(this);
}

bool PanelWindow::isShown() const
{
    return m_view->isVisible();
}

void PanelWindow::toggle(const QRect &iconGeometry)
{
    if (isShown()) {
        hide();
        return;
    }
    if (m_hiddenUnderPointer.isValid() && m_hiddenUnderPointer.elapsed() < sameClickMs) {
        m_hiddenUnderPointer.invalidate();
        return; // the click that just closed it
    }
    show(iconGeometry);
}

void PanelWindow::show(const QRect &iconGeometry)
{
    m_iconGeometry = iconGeometry;
    m_hiddenUnderPointer.invalidate();
    if (!isShown()) {
        if (m_willShow)
            m_willShow();
        m_model.reloadAccounts();
        m_model.startPolling();
        place();
        WorkspaceHints::showOnAllWorkspaces(*m_view);
        m_wasActive = false;
    }
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void PanelWindow::hide()
{
    if (!isShown())
        return;
    m_view->hide();
    if (m_stopsPollingWhenHidden)
        m_model.stopPolling();
}

void PanelWindow::activate()
{
    if (!isShown())
        return;
    m_view->raise();
    m_view->requestActivate();
}

void PanelWindow::place()
{
    QScreen *screen = nullptr;
    if (m_iconGeometry.isValid() && !m_iconGeometry.isEmpty())
        screen = QGuiApplication::screenAt(m_iconGeometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // the window system places it
    m_view->setScreen(screen);
    m_view->setPosition(PanelPlacement::origin(m_iconGeometry, m_view->size(), screen->availableGeometry()));
}

void PanelWindow::onActiveChanged()
{
    if (m_view->isActive()) {
        m_wasActive = true;
        return;
    }
    // Only a focus the panel had and lost hides it (a window system that never gives it the
    // focus must not close it at once); a modal alert of the panel's own keeps it up.
    if (!isShown() || !m_wasActive || QGuiApplication::modalWindow())
        return;
    if (m_iconGeometry.isValid() && m_iconGeometry.contains(QCursor::pos()))
        m_hiddenUnderPointer.start();
    hide();
}

bool PanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.get() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
            hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
