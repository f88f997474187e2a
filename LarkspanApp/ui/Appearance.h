#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class DesktopSettings;
class QJSEngine;
class QQmlEngine;

// Light or dark, and the desktop's wishes for less motion and less transparency: what every
// view reads before it draws. One instance per process (instance()), shared with QML as the
// singleton `Appearance`.
//
// Dark follows, in this order: a forced appearance (--dark, screenshots); the freedesktop
// settings portal's colour scheme ("prefer dark" or "prefer light"); the lightness of the
// toolkit's window colour. Reduced motion follows the portal (its reduced-motion key, else
// GNOME's enable-animations), else off. Reduce transparency follows the portal's high-contrast
// wish, and the opaque option of the screenshot run adds to it (solidBackground).
class Appearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    Q_PROPERTY(bool opaqueBackground READ opaqueBackground NOTIFY changed)
    Q_PROPERTY(bool translucentWindows READ translucentWindows NOTIFY changed)
    Q_PROPERTY(bool solidBackground READ solidBackground NOTIFY changed)

public:
    enum class Forced { none, light, dark };

    // The process's instance; created on first use, following the session bus's portal.
    static Appearance *instance();
    // For QML: the same instance, owned by C++.
    static Appearance *create(QQmlEngine *, QJSEngine *);

    // An instance over the given settings (tests); with none, it follows only the toolkit.
    // (No default constructor: QML must take the shared instance from create().)
    Appearance(DesktopSettings *settings, QObject *parent);
    explicit Appearance(DesktopSettings *settings) : Appearance(settings, nullptr) {}

    bool dark() const;
    bool reduceMotion() const;
    bool reduceTransparency() const;
    bool opaqueBackground() const { return m_opaqueBackground; }
    bool translucentWindows() const { return m_translucentWindows; }
    // Panels and windows draw the solid surface instead of the translucent one.
    bool solidBackground() const;

    // --dark forces dark; screenshots force either appearance.
    void force(Forced appearance);
    void forceReduceMotion(std::optional<bool> reduce);
    // Screenshot mode's --opaque.
    void setOpaqueBackground(bool opaque);
    // Whether windows can be translucent on this display (a compositing window system).
    void setTranslucentWindows(bool translucent);

    // The toolkit's own guess: its window colour is dark.
    static bool toolkitIsDark();

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DesktopSettings *m_settings = nullptr;
    Forced m_forced = Forced::none;
    std::optional<bool> m_forcedReduceMotion;
    bool m_opaqueBackground = false;
    bool m_translucentWindows = true;
};
