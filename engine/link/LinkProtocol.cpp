/*
 * Builds the JSON objects that go out over the engine link and checks the parts of requests that
 * come in. The functions keep no state between calls; answers are layered, with the greeting
 * passing through ok() and withOwner(), and status events through withOwner() alone. The two
 * request checks use their optional results in opposite ways: a value from optionsProblem() is a
 * refusal, while a value from providerMessage() is the decoded message.
 */
#include "LinkProtocol.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

namespace LinkProtocol {

QJsonObject ok(QJsonObject fields)
{
    // Inserting replaces an existing key, so an "ok" among the caller's fields cannot turn the
    // answer into a refusal.
    fields.insert(QStringLiteral("ok"), true);
    return fields;
}

QJsonObject refused(const QString &text)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

QJsonObject withOwner(QJsonObject object, Status status, const Owner &owner)
{
    // Whose tunnel runs, so that an application that (re)attaches knows its owner.
    if (status != disconnected) {
        // The profile is added even when it is "", so the key's presence, not its text, shows that
        // a tunnel is running or changing state.
        object.insert(QStringLiteral("profile"), owner.profile);
        object.insert(QStringLiteral("device"), owner.device);
    }
    return object;
}

QJsonObject hello(const QString &engineName, const QString &shortVersion, const QString &bundleVersion, bool ready,
                  Status status, const Owner &owner, int protocol)
{
    // "state" tells whether the engine is ready to start and "status" what the tunnel is doing, as
    // a number: connected is sent as 3.
    return withOwner(ok({
                         {QStringLiteral("protocol"), protocol},
                         {QStringLiteral("engine"), engineName},
                         {QStringLiteral("short_version"), shortVersion},
                         {QStringLiteral("bundle_version"), bundleVersion},
                         {QStringLiteral("state"), ready ? QStringLiteral("ready") : QStringLiteral("needsApproval")},
                         {QStringLiteral("status"), int(status)},
                         {QStringLiteral("pid"), qint64(::getpid())},
                     }),
                     status, owner);
}

QJsonObject statusEvent(Status status, const Owner &owner)
{
    return withOwner({{QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("status"), int(status)}}, status,
                     owner);
}

QJsonObject stateEvent(bool ready)
{
    return {{QStringLiteral("event"), QStringLiteral("state")},
            {QStringLiteral("state"), ready ? QStringLiteral("ready") : QStringLiteral("needsApproval")}};
}

QByteArray versionLine(const QString &shortVersion, const QString &bundleVersion)
{
    const QJsonObject versions{{QStringLiteral("short_version"), shortVersion}, {QStringLiteral("bundle_version"), bundleVersion}};
    return QJsonDocument(versions).toJson(QJsonDocument::Compact).append('\n');
}

bool isProfileName(const QString &name)
{
    // The first class needs one character, so an empty name fails, and so does "-ab". Neither
    // class has a dot or a slash, which refuses "../x".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]{0,63}$"));
    return pattern.match(name).hasMatch();
}

std::optional<QString> optionsProblem(const QJsonObject &request, QJsonObject *options)
{
    // A request without "options" is refused here, while an empty object passes. The output is
    // written only on success, so a refused request leaves the caller's object as it was.
    const QJsonValue value = request.value(QStringLiteral("options"));
    if (!value.isObject())
        return QStringLiteral("\"options\" must be an object of texts");
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return QStringLiteral("option \"%1\" must be a text").arg(it.key().left(64));
    }
    const QString profile = object.value(QStringLiteral("profile")).toString();
    // Leaving "profile" out is accepted, but an explicit "" is refused, since it is no valid name.
    if (object.contains(QStringLiteral("profile")) && !isProfileName(profile))
        return QStringLiteral("\"%1\" is not a valid profile name").arg(profile.left(64));
    *options = object;
    return std::nullopt;
}

std::optional<QJsonObject> providerMessage(const QJsonObject &request)
{
    const QJsonValue data = request.value(QStringLiteral("data"));
    if (!data.isString())
        return std::nullopt;
    // Without this flag Qt skips invalid characters and decodes the rest, so damaged text would
    // pass as a message.
    const auto bytes = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    // Bytes that do not parse, or that hold an array, give the same empty object as "{}", so the
    // caller cannot tell these apart.
    return QJsonDocument::fromJson(*bytes).object();
}

QJsonObject messageAnswer(const std::optional<QByteArray> &reply)
{
    // An empty reply still sends "data" as "", while no reply leaves the key out.
    return reply ? ok({{QStringLiteral("data"), QString::fromLatin1(reply->toBase64())}}) : ok();
}

QString defaultSocketPath(const QString &engineIdentifier)
{
    // Only computes the path and creates nothing. With /run/user/1000 and an identifier "engine"
    // it gives /run/user/1000/engine/control.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + u'/' + engineIdentifier + QStringLiteral("/control");
}

} // namespace LinkProtocol
