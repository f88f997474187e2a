/*
 * Makes blocking D-Bus calls to the running instance and turns the replies into plain Qt values or
 * error sentences. The service name comes from BuildSettings, and the object path and state
 * interface are derived from it, so the three change together. Method calls on the instance are
 * built by the local helper call, and the reply to GetAll is unpacked by plain. Nothing is kept
 * between calls but the bus connection.
 */
#include "AppConnection.h"

#include "BuildSettings.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

QString AppConnection::serviceName()
{
    return QString::fromLatin1(BuildSettings::bundleIdentifier);
}

QString AppConnection::objectPath()
{
    // The service name app.brellow.Brellow gives the path /app/brellow/Brellow.
    return QLatin1Char('/') + serviceName().replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString AppConnection::stateInterface()
{
    return serviceName() + QStringLiteral(".State");
}

namespace {

// Calls made with auto-start off: a command must not launch Brellow behind the user's back.
QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(AppConnection::serviceName(), AppConnection::objectPath(), interface,
                                                          method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    return message;
}

// A blocking call that gets no reply within 10 s comes back as an error message, so callers handle
// it like a refusal.
constexpr int callTimeoutMs = 10000;

// A property value as plain Qt values: nested a{sv} and av arrive as QDBusArgument.
QVariant plain(const QVariant &value);

// Reading a QDBusArgument moves its position forward, so the key must be read before the value,
// and both between beginMapEntry and endMapEntry. Values go back through plain, which unpacks maps
// and lists at any depth.
QVariantMap plainMap(const QDBusArgument &argument)
{
    QVariantMap map;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QVariant item;
        argument.beginMapEntry();
        argument >> key >> item;
        argument.endMapEntry();
        map.insert(key, plain(item));
    }
    argument.endMap();
    return map;
}

QVariant plain(const QVariant &value)
{
    // The variant wrapper comes off first, because what it holds may itself be a container that
    // still needs unpacking.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    case QDBusArgument::MapType:
        return plainMap(argument);
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariant item;
            argument >> item;
            list << plain(item);
        }
        argument.endArray();
        return list;
    }
    // Other D-Bus types, such as structures, are handed back unconverted, still as a
    // QDBusArgument.
    default:
        return value;
    }
}

} // namespace

AppConnection::AppConnection(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

QString AppConnection::reachability() const
{
    // The connection is tested first because interface() may be null on a bus that was not
    // reached. An empty result only tells that the name had an owner at this moment; a later call
    // can still fail.
    if (!m_bus.isConnected())
        return QStringLiteral("cannot reach the session bus (%1)").arg(m_bus.lastError().message());
    const auto owned = m_bus.interface()->isServiceRegistered(serviceName());
    if (!owned.isValid())
        return QStringLiteral("the session bus did not answer (%1)").arg(owned.error().message());
    if (!owned.value())
        return QStringLiteral("Brellow is not running (no owner of %1 on the session bus)").arg(serviceName());
    return {};
}

std::optional<QVariantMap> AppConnection::state(QString *errorText) const
{
    const QDBusMessage reply = m_bus.call(call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                                               {stateInterface()}),
                                          QDBus::Block, callTimeoutMs);
    // A reply without arguments counts as a failure too, which keeps first() below from reading an
    // empty list. `errorText` is written without a null check, so callers must pass a valid
    // pointer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *errorText = reply.errorMessage().isEmpty() ? QStringLiteral("no answer from Brellow") : reply.errorMessage();
        return std::nullopt;
    }
    return plain(reply.arguments().first()).toMap();
}

QString AppConnection::activateAction(const QString &name, const QVariantList &parameters) const
{
    QVariantList wrapped;
    for (const QVariant &parameter : parameters)
        wrapped << QVariant::fromValue(QDBusVariant(parameter));
    const QDBusMessage reply = m_bus.call(call(QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"),
                                               {name, wrapped, QVariantMap()}),
                                          QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    // An empty string means success to the caller, so an error that carries no text must get a
    // sentence here.
    return reply.errorMessage().isEmpty() ? QStringLiteral("no answer from Brellow") : reply.errorMessage();
}

QString AppConnection::open(const QString &url) const
{
    // Open takes a list of URLs, so the single one travels as a list of one, followed by an empty
    // map of platform data.
    const QDBusMessage reply = m_bus.call(call(QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"),
                                               {QStringList{url}, QVariantMap()}),
                                          QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    return reply.errorMessage().isEmpty() ? QStringLiteral("no answer from Brellow") : reply.errorMessage();
}
