#include "desktop/ApplicationBus.h"

#include "BuildSettings.h"
#include "desktop/ApplicationActions.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// A D-Bus "av" arrives as a list of QDBusVariant; the actions want the plain values.
QVariantList unwrapped(const QVariantList &values)
{
    QVariantList plain;
    plain.reserve(values.size());
    for (const QVariant &value : values)
        plain << (value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value);
    return plain;
}
} // namespace

QString ApplicationBus::serviceName()
{
    return QString::fromLatin1(BuildSettings::bundleIdentifier);
}

QString ApplicationBus::objectPath()
{
    // The object path of a bundle identifier: dots become slashes (app.brellow.Brellow).
    return QLatin1Char('/') + serviceName().replace(QLatin1Char('.'), QLatin1Char('/'));
}

ApplicationBus::ApplicationBus(ApplicationActions &actions, QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_actions(actions)
    , m_connection(std::move(connection))
{
    new FreedesktopApplicationAdaptor(this);
}

ApplicationBus::~ApplicationBus()
{
    if (m_registered) {
        m_connection.unregisterObject(objectPath());
        m_connection.unregisterService(serviceName());
    }
}

bool ApplicationBus::registerOnBus()
{
    if (!m_connection.isConnected()) {
        m_errorText = QStringLiteral("The session bus is not available: %1").arg(m_connection.lastError().message());
        return false;
    }
    if (!m_connection.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) {
        m_errorText = QStringLiteral("Could not register %1 on the session bus.").arg(objectPath());
        return false;
    }
    QDBusConnectionInterface *bus = m_connection.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_connection.unregisterObject(objectPath());
        m_errorText = reply.isValid() ? QStringLiteral("Another instance owns %1.").arg(serviceName()) : reply.error().message();
        return false;
    }
    m_registered = true;
    return true;
}

bool ApplicationBus::openInRunningInstance(QDBusConnection connection, const QStringList &urls, QString *errorText, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), applicationInterface, QStringLiteral("Open"));
    call << urls << QVariantMap();
    const QDBusMessage reply = connection.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (errorText)
        *errorText = reply.errorMessage();
    return false;
}

bool ApplicationBus::activateRunningInstance(QDBusConnection connection, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), applicationInterface, QStringLiteral("Activate"));
    call << QVariantMap();
    return connection.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(ApplicationBus *bus)
    : QDBusAbstractAdaptor(bus)
    , m_bus(bus)
{
}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap &)
{
    m_bus->actions().activate();
}

void FreedesktopApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &)
{
    m_bus->actions().openURLs(uris);
}

void FreedesktopApplicationAdaptor::ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &,
                                                   const QDBusMessage &message)
{
    const QString refusal = m_bus->actions().activateAction(actionName, unwrapped(parameter));
    if (refusal.isEmpty())
        return;
    message.setDelayedReply(true);
    m_bus->connection().send(message.createErrorReply(QDBusError::InvalidArgs, refusal));
}
