#include "StandInTrayWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

StandInTrayWatcher::StandInTrayWatcher(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

StandInTrayWatcher::~StandInTrayWatcher()
{
    stop();
}

bool StandInTrayWatcher::start()
{
    if (m_started)
        return true;
    if (!m_bus.registerObject(watcherPath, this, QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals
                                                     | QDBusConnection::ExportAllProperties))
        return false;
    if (!m_bus.registerService(watcherService)) {
        m_bus.unregisterObject(watcherPath);
        return false;
    }
    m_started = true;
    return true;
}

void StandInTrayWatcher::stop()
{
    if (!m_started)
        return;
    m_bus.unregisterService(watcherService);
    m_bus.unregisterObject(watcherPath);
    m_started = false;
}

void StandInTrayWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // An item names its bus name, or only its path (then the caller's name is the service).
    const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
    if (!m_items.contains(name))
        m_items << name;
    emit StatusNotifierItemRegistered(name);
}

void StandInTrayWatcher::RegisterStatusNotifierHost(const QString &)
{
    emit StatusNotifierHostRegistered();
}

bool StandInTrayWatcher::activate(const QString &service, int x, int y) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                                                       QStringLiteral("Activate"));
    call << x << y;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
