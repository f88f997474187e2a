/*
 * Turns D-Bus notifications about the instance into the Qt signals changed and gone, and renews
 * the Watch call on a timer. All of it begins with start and needs a running event loop to go on.
 * The signals carry no data, so a receiver has to fetch the state itself.
 */
#include "StateWatcher.h"

#include "AppConnection.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {

// Well within the instance's 15 s lease (docs/desktop-bus.md).
constexpr int watchRenewMs = 5000;

} // namespace

StateWatcher::StateWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

bool StateWatcher::start()
{
    m_owner = new QDBusServiceWatcher(AppConnection::serviceName(), m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_owner, &QDBusServiceWatcher::serviceUnregistered, this, &StateWatcher::gone);
    m_renew.setInterval(watchRenewMs);
    connect(&m_renew, &QTimer::timeout, this, &StateWatcher::renewWatch);
    m_renew.start();
    // The timer first fires after 5 s, so the first Watch is sent by hand. The result of start
    // covers only the subscription below, not this call.
    renewWatch();
    return m_bus.connect(AppConnection::serviceName(), AppConnection::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void StateWatcher::onPropertiesChanged(const QString &interface, const QVariantMap &, const QStringList &)
{
    // PropertiesChanged is one signal for all interfaces of the object; its first argument tells
    // which one changed.
    if (interface == AppConnection::stateInterface())
        emit changed();
}

void StateWatcher::renewWatch()
{
    // No answer is awaited: an instance that is gone is told by `gone`.
    QDBusMessage call = QDBusMessage::createMethodCall(AppConnection::serviceName(), AppConnection::objectPath(),
                                                       AppConnection::stateInterface(), QStringLiteral("Watch"));
    // Without this a renewal sent just after the instance quit could start it again.
    call.setAutoStartService(false);
    m_bus.send(call);
}
