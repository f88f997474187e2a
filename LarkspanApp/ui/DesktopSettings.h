#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

class QDBusVariant;

// The desktop's appearance settings as the freedesktop settings portal publishes them on the
// session bus (org.freedesktop.portal.Settings): the colour scheme, the reduced-motion wish and
// the contrast wish, read once and then followed through the portal's SettingChanged signal.
//
// Each value stays absent while the portal has not answered, does not run, or does not know the
// key; Appearance then falls back to the toolkit. Reads are asynchronous, so a missing or slow
// portal never holds up the window that asks.
class DesktopSettings : public QObject
{
    Q_OBJECT

public:
    enum class ColorScheme { noPreference, preferDark, preferLight };

    static constexpr auto portalService = "org.freedesktop.portal.Desktop";
    static constexpr auto portalPath = "/org/freedesktop/portal/desktop";
    static constexpr auto settingsInterface = "org.freedesktop.portal.Settings";

    // `service` is the bus name of the portal (tests give their own).
    explicit DesktopSettings(QDBusConnection bus, QString service = QString::fromLatin1(portalService),
                             QObject *parent = nullptr);

    // Asks the portal for every value and subscribes to its changes.
    void start();

    std::optional<ColorScheme> colorScheme() const { return m_colorScheme; }
    std::optional<bool> reduceMotion() const;
    std::optional<bool> highContrast() const { return m_highContrast; }

    // The portal's encodings, exposed for tests: "color-scheme" 0/1/2, "reduced-motion" 0/1,
    // "contrast" 0/1 (all uint32).
    static std::optional<ColorScheme> colorSchemeFrom(const QVariant &value);
    static std::optional<bool> flagFrom(const QVariant &value);

signals:
    // A value arrived or changed.
    void changed();

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);
    void apply(const QString &group, const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    QString m_service;
    std::optional<ColorScheme> m_colorScheme;
    std::optional<bool> m_reducedMotion;     // org.freedesktop.appearance reduced-motion
    std::optional<bool> m_animationsEnabled; // org.gnome.desktop.interface enable-animations
    std::optional<bool> m_highContrast;
};
