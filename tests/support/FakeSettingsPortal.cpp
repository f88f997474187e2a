#include "FakeSettingsPortal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {
QString keyOf(const QString &group, const QString &key)
{
    return group + QLatin1Char('\n') + key;
}
} // namespace

FakeSettingsPortal::FakeSettingsPortal(QObject *parent)
    : QObject(parent)
    , m_service(QStringLiteral("app.brellow.test.Portal%1").arg(QCoreApplication::applicationPid()))
{
}

FakeSettingsPortal::~FakeSettingsPortal()
{
    if (m_registered) {
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::sessionBus().unregisterService(m_service);
    }
}

bool FakeSettingsPortal::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_registered = bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && bus.registerService(m_service);
    return m_registered;
}

void FakeSettingsPortal::preset(const QString &group, const QString &key, const QVariant &value)
{
    m_values.insert(keyOf(group, key), value);
}

void FakeSettingsPortal::set(const QString &group, const QString &key, const QVariant &value)
{
    preset(group, key, value);
    if (m_registered)
        emit SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant FakeSettingsPortal::Read(const QString &group, const QString &key)
{
    ++m_reads;
    const auto found = m_values.constFind(keyOf(group, key));
    if (found == m_values.constEnd()) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
}
