#pragma once

#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <functional>

class QDBusConnection;
class QQuickWindow;
class SignOutAlert;

// What the tray's windows show and where, for a click-through test that drives the application
// with real X input: the tray icon's place, the panel's shown texts and accessible names with
// their screen rectangles, and the modal alert with its buttons. Read-only; test builds register
// it on the session bus beside the application's object.
class ShownItemsProbe final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.brellow.Brellow.ShownItems")

public:
    // `panel` gives the panel's window, or null while it has not been built (it is built when
    // first shown).
    ShownItemsProbe(std::function<QQuickWindow *()> panel, std::function<QRect()> iconGeometry, SignOutAlert *alert,
                    QObject *parent = nullptr);

    static QString objectPath();
    bool registerOn(QDBusConnection &bus);

    // {"tray": rect or null, "focus": the focused window's title,
    //  "panel": {"shown", "active", "window" (its X11 id, as text), "framed" (an ordinary window
    //            rather than the tray's popup), "rect", "items": [{"text", "name", "enabled", "rect"}]},
    //  "alert": null or {"text", "informative", "rect", "buttons": [{"text", "default", "rect"}]}};
    // a rect is [x, y, width, height] in screen coordinates.
    QJsonObject read() const;

public slots:
    Q_SCRIPTABLE QString Read() const;

private:
    std::function<QQuickWindow *()> m_panel;
    std::function<QRect()> m_iconGeometry;
    SignOutAlert *m_alert;
};
