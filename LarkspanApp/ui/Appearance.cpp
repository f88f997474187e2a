#include "ui/Appearance.h"

#include "ui/DesktopSettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

Appearance *Appearance::instance()
{
    static Appearance *shared = [] {
        auto *settings = new DesktopSettings(QDBusConnection::sessionBus());
        auto *appearance = new Appearance(settings, QCoreApplication::instance());
        settings->setParent(appearance);
        settings->start();
        return appearance;
    }();
    return shared;
}

Appearance *Appearance::create(QQmlEngine *, QJSEngine *)
{
    Appearance *shared = instance();
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

Appearance::Appearance(DesktopSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    if (m_settings)
        connect(m_settings, &DesktopSettings::changed, this, &Appearance::changed);
    // The toolkit's palette changes with the desktop theme (the fallback for dark).
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

bool Appearance::toolkitIsDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5;
}

bool Appearance::dark() const
{
    switch (m_forced) {
    case Forced::dark:
        return true;
    case Forced::light:
        return false;
    case Forced::none:
        break;
    }
    const auto scheme = m_settings ? m_settings->colorScheme() : std::nullopt;
    if (scheme == DesktopSettings::ColorScheme::preferDark)
        return true;
    if (scheme == DesktopSettings::ColorScheme::preferLight)
        return false;
    return toolkitIsDark();
}

bool Appearance::reduceMotion() const
{
    if (m_forcedReduceMotion)
        return *m_forcedReduceMotion;
    return (m_settings ? m_settings->reduceMotion() : std::nullopt).value_or(false);
}

bool Appearance::reduceTransparency() const
{
    return (m_settings ? m_settings->highContrast() : std::nullopt).value_or(false);
}

bool Appearance::solidBackground() const
{
    return reduceTransparency() || m_opaqueBackground || !m_translucentWindows;
}

void Appearance::force(Forced appearance)
{
    if (m_forced == appearance)
        return;
    m_forced = appearance;
    emit changed();
}

void Appearance::forceReduceMotion(std::optional<bool> reduce)
{
    if (m_forcedReduceMotion == reduce)
        return;
    m_forcedReduceMotion = reduce;
    emit changed();
}

void Appearance::setOpaqueBackground(bool opaque)
{
    if (m_opaqueBackground == opaque)
        return;
    m_opaqueBackground = opaque;
    emit changed();
}

void Appearance::setTranslucentWindows(bool translucent)
{
    if (m_translucentWindows == translucent)
        return;
    m_translucentWindows = translucent;
    emit changed();
}
