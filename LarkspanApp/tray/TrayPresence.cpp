#include "tray/TrayPresence.h"

#include "model/AppModel.h"
#include "platform/TrayHostWatch.h"
#include "tray/PanelWindow.h"

#include <QGuiApplication>

TrayPresence::TrayPresence(AppModel &model, PanelWindow *panelWindow, TrayIcon::Hooks hooks, bool trayAtStart, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_panelWindow(panelWindow)
    , m_hooks(std::move(hooks))
    , m_watch(std::make_unique<TrayHostWatch>())
{
    connect(m_watch.get(), &TrayHostWatch::availableChanged, this, &TrayPresence::setTray);
    setTray(trayAtStart);
}

TrayPresence::~TrayPresence()
{
    // The icon leaves the tray before the rest goes.
    m_icon.reset();
}

void TrayPresence::setTray(bool present)
{
    if (present) {
        if (!m_icon) {
            m_icon = std::make_unique<TrayIcon>(m_model, m_hooks);
            m_icon->show();
        }
        if (m_panelWindow)
            m_panelWindow->setWindowMode(false);
        return;
    }
    m_icon.reset();
    if (m_panelWindow)
        m_panelWindow->setWindowMode(true);
}

void TrayPresence::launched()
{
    if (m_icon || !m_panelWindow)
        return;
    // Without a display (the offscreen and minimal platforms) nobody would see the window: the
    // panel waits for the desktop's Activate and the state is read on the bus.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal")
        return;
    m_panelWindow->show(QRect());
}
