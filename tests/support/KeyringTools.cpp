#include "KeyringTools.h"

#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QUuid>

namespace {

struct Result
{
    int exitCode = -1;
    QByteArray out;
};

Result run(const QStringList &arguments, const QByteArray &input = {}, bool merged = false)
{
    QProcess process;
    // secret-tool prints the attributes it finds on standard error.
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString internalInterface = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
constexpr int callTimeoutMs = 10000;

// The Secret Service's secret structure, (oayays).
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(Secret)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(secretsName, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMs);
}

// A "plain" session: secrets travel unencrypted, which is all a test needs. One per call, so
// that a keyring daemon that restarted (and knows none of the old sessions) is no matter.
struct PlainSession
{
    QDBusObjectPath path;

    PlainSession()
    {
        qDBusRegisterMetaType<Secret>();
        const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("OpenSession"),
                                        {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            path = reply.arguments().at(1).value<QDBusObjectPath>();
    }
    ~PlainSession()
    {
        if (!path.path().isEmpty())
            call(path.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {});
    }

    QVariant secret(const QByteArray &bytes, const QString &contentType = QStringLiteral("text/plain")) const
    {
        return QVariant::fromValue(Secret{path, {}, bytes, contentType});
    }
};

} // namespace

namespace KeyringTools {

QString uniqueService(const QString &tag)
{
    return QStringLiteral("app.brellow.Brellow.test.%1.%2").arg(tag, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QString keyringProblem()
{
    try {
        KeychainItems(uniqueService(QStringLiteral("probe"))).accounts();
        return {};
    } catch (const KeychainError &error) {
        return error.description() + QStringLiteral(" (run the test under `dbus-run-session -- bash scripts/lib/with-keyring`)");
    }
}

void clear(SecretItems &items)
{
    for (const QString &key : items.accounts())
        items.remove(key);
}

int SecretTool::count(const QStringList &attributes)
{
    const Result result = run(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes);
    int items = 0;
    for (const QByteArray &line : result.out.split('\n')) {
        // Every item starts with its object path in brackets.
        if (line.startsWith('['))
            ++items;
    }
    return items;
}

QString SecretTool::search(const QStringList &attributes)
{
    const Result result = run(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes, {}, true);
    return QString::fromUtf8(result.out);
}

QByteArray SecretTool::lookup(const QStringList &attributes)
{
    return run(QStringList{QStringLiteral("lookup")} + attributes).out;
}

bool SecretTool::store(const QString &label, const QStringList &attributes, const QByteArray &secret)
{
    return run(QStringList{QStringLiteral("store"), QStringLiteral("--label=") + label} + attributes, secret).exitCode == 0;
}

void SecretTool::clear(const QStringList &attributes)
{
    run(QStringList{QStringLiteral("clear")} + attributes);
}

QString SecretService::aliasedCollection(const QString &alias)
{
    const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("ReadAlias"), {alias});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
    return path == u"/" ? QString() : path;
}

QString SecretService::createCollection(const QString &label, const QByteArray &password)
{
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), label}};
    const PlainSession session;
    const QDBusMessage reply = call(servicePath, internalInterface, QStringLiteral("CreateWithMasterPassword"),
                                    {properties, session.secret(password)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusObjectPath>().path();
}

bool SecretService::deleteCollection(const QString &collection)
{
    const QDBusMessage reply = call(collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Delete"), {});
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString SecretService::createItem(const QString &collection, const QString &label, const QMap<QString, QString> &attributes,
                                  const QByteArray &secret)
{
    using Attributes = QMap<QString, QString>;
    qDBusRegisterMetaType<Attributes>();
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
    };
    const PlainSession session;
    const QDBusMessage reply = call(collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"),
                                    {properties, session.secret(secret, QStringLiteral("application/octet-stream")), false});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
    return path == u"/" ? QString() : path;
}

bool SecretService::lock(const QString &collection)
{
    call(servicePath, serviceInterface, QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    return isLocked(collection);
}

bool SecretService::unlock(const QString &collection, const QByteArray &password)
{
    const PlainSession session;
    call(servicePath, internalInterface, QStringLiteral("UnlockWithMasterPassword"),
         {QVariant::fromValue(QDBusObjectPath(collection)), session.secret(password)});
    return !isLocked(collection);
}

bool SecretService::isLocked(const QString &collection)
{
    const QDBusMessage reply = call(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace KeyringTools
