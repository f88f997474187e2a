#include "ui/DesktopSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");

// Older portals wrap the value of Read in one more variant; take off every wrapping.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

std::optional<uint> unsignedFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    switch (plain.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
        return plain.toUInt();
    default:
        return std::nullopt;
    }
}

} // namespace

DesktopSettings::DesktopSettings(QDBusConnection bus, QString service, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

void DesktopSettings::start()
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(m_service, QString::fromLatin1(portalPath), QString::fromLatin1(settingsInterface),
                  QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(appearanceGroup, QStringLiteral("color-scheme"));
    read(appearanceGroup, QStringLiteral("reduced-motion"));
    read(appearanceGroup, QStringLiteral("contrast"));
    read(gnomeInterfaceGroup, QStringLiteral("enable-animations"));
}

std::optional<bool> DesktopSettings::reduceMotion() const
{
    if (m_reducedMotion)
        return m_reducedMotion;
    if (m_animationsEnabled)
        return !*m_animationsEnabled;
    return std::nullopt;
}

std::optional<DesktopSettings::ColorScheme> DesktopSettings::colorSchemeFrom(const QVariant &value)
{
    switch (unsignedFrom(value).value_or(99)) {
    case 0:
        return ColorScheme::noPreference;
    case 1:
        return ColorScheme::preferDark;
    case 2:
        return ColorScheme::preferLight;
    default:
        return std::nullopt;
    }
}

std::optional<bool> DesktopSettings::flagFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    if (plain.typeId() == QMetaType::Bool)
        return plain.toBool();
    const auto number = unsignedFrom(plain);
    if (number && *number <= 1)
        return *number == 1;
    return std::nullopt;
}

void DesktopSettings::read(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(settingsInterface),
                                                       QStringLiteral("Read"));
    call << group << key;
    // A portal that is slow to start must not keep the fallback forever, nor hold anything up.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        apply(group, key, reply.arguments().constFirst());
    });
}

void DesktopSettings::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    apply(group, key, value.variant());
}

void DesktopSettings::apply(const QString &group, const QString &key, const QVariant &value)
{
    if (group == appearanceGroup && key == QLatin1String("color-scheme")) {
        m_colorScheme = colorSchemeFrom(value);
    } else if (group == appearanceGroup && key == QLatin1String("reduced-motion")) {
        m_reducedMotion = flagFrom(value);
    } else if (group == appearanceGroup && key == QLatin1String("contrast")) {
        m_highContrast = flagFrom(value);
    } else if (group == gnomeInterfaceGroup && key == QLatin1String("enable-animations")) {
        m_animationsEnabled = flagFrom(value);
    } else {
        return;
    }
    emit changed();
}
