#include "tray/TrayPresence.h"

#include "model/AppModel.h"
#include "platform/TrayHostWatch.h"
#include "tray/PanelWindow.h"

TrayPresence::TrayPresence(AppModel &model, PanelWindow *panelWindow, TrayIcon::Hooks hooks, bool trayAtStart, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_panelWindow(panelWindow)
    , m_hooks(std::move(hooks))
    , m_watch(std::make_unique<TrayHostWatch>())
{
    connect(m_watch.get(), &TrayHostWatch::availableChanged, this, &TrayPresence::setTray);
    if (m_panelWindow) {
        // The window mode ended at a close after a tray came: from now on the loop runs only
        // while the panel is up.
        connect(m_panelWindow, &PanelWindow::windowModeEnded, this, [this] {
            if (m_icon)
                m_panelWindow->setStopsPollingWhenHidden(true);
        });
    }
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
        if (m_panelWindow) {
            m_panelWindow->setWindowMode(false);
            if (!m_panelWindow->windowMode())
                m_panelWindow->setStopsPollingWhenHidden(true);
        }
        return;
    }
    m_icon.reset();
    if (m_panelWindow) {
        m_panelWindow->setWindowMode(true);
        m_panelWindow->setStopsPollingWhenHidden(false);
    }
    if (m_launched)
        m_model.startPolling();
}

void TrayPresence::launched()
{
    m_launched = true;
    if (m_icon)
        return;
    m_model.startPolling();
    if (m_panelWindow)
        m_panelWindow->show(QRect());
}
