#pragma once

#include "tray/TrayIcon.h"

#include <QObject>
#include <QRect>
#include <memory>

class AppModel;
class PanelWindow;
class TrayHostWatch;

// Where the panel lives: under the tray icon while the desktop has a tray host, otherwise in an
// ordinary window (PanelWindow's window mode) that a launch or the desktop's activation brings to
// the front. It follows the host as it comes and goes: a host that appears gets the icon at once,
// and the window mode ends at the window's next close; a host that goes takes the icon with it
// and the panel becomes a window again. Either way the status loop runs while the panel is shown
// (and while a bus client watches: StatusWatch).
class TrayPresence final : public QObject
{
    Q_OBJECT

public:
    // `panelWindow` may be null (no panel could be built); `trayAtStart`: whether the desktop
    // has a tray now.
    TrayPresence(AppModel &model, PanelWindow *panelWindow, TrayIcon::Hooks hooks, bool trayAtStart, QObject *parent = nullptr);
    ~TrayPresence() override;

    TrayIcon *icon() const { return m_icon.get(); }
    QRect iconGeometry() const { return m_icon ? m_icon->geometry() : QRect(); }

    // The application has started: without a tray its panel window opens, so the launch shows
    // something (where there is a display to show it on).
    void launched();

private:
    void setTray(bool present);

    AppModel &m_model;
    PanelWindow *m_panelWindow;
    TrayIcon::Hooks m_hooks;
    std::unique_ptr<TrayHostWatch> m_watch;
    std::unique_ptr<TrayIcon> m_icon;
};
