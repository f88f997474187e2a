#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class QMenu;
class QSystemTrayIcon;

// The application's item in the desktop's tray: StatusNotifierItem where the session has a
// watcher, an XEmbed icon in an X11 system tray otherwise (Qt chooses). It shows the model's icon
// state, carries the item's label in its tooltip (trays draw no text beside an icon), opens and
// closes the panel when activated, and offers the panel's main commands as a context menu for
// trays that only show menus.
class TrayIcon final : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void(const QRect &iconGeometry)> togglePanel; // a click on the icon
        std::function<void()> openPanel;                            // "Open Brellow"
        std::function<void()> showSettings;                         // "Settings…"
        std::function<void()> quit;                                 // "Quit Brellow"
    };

    TrayIcon(AppModel &model, Hooks hooks, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a tray to show the icon in.
    static bool isAvailable();

    void show();
    QSystemTrayIcon &icon() const { return *m_icon; }
    QMenu &menu() const { return *m_menu; }
    // The icon's place on the screen; empty when the tray does not say.
    QRect geometry() const;

    // The tooltip: the item's accessible name, after the label's title when there is one.
    static QString toolTip(const QString &labelTitle, const QString &accessibleName);

private:
    void updateIcon();
    void updateLabel();
    void scheduleMenu();
    void rebuildMenu();

    AppModel &m_model;
    Hooks m_hooks;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_menuPending = false;
};
