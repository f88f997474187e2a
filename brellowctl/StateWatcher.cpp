#include "StateWatcher.h"

#include "AppConnection.h"

#include <QDBusServiceWatcher>

StateWatcher::StateWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

bool StateWatcher::start()
{
    m_owner = new QDBusServiceWatcher(AppConnection::serviceName(), m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_owner, &QDBusServiceWatcher::serviceUnregistered, this, &StateWatcher::gone);
    return m_bus.connect(AppConnection::serviceName(), AppConnection::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void StateWatcher::onPropertiesChanged(const QString &interface, const QVariantMap &, const QStringList &)
{
    if (interface == AppConnection::stateInterface())
        emit changed();
}
