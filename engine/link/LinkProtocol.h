#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The pieces of the engine link that every engine answers the same way (docs/engine-protocol.md):
// answers and refusals, the greeting, the status event naming the running tunnel's owner, the
// checks of a start's options and the provider-message envelope.
namespace LinkProtocol {

constexpr int protocolVersion = 1;

// The tunnel's status as the application counts it.
enum Status { disconnected = 1, connecting = 2, connected = 3, reasserting = 4, disconnecting = 5 };

// Who runs the tunnel: the profile ("" for the default state) and the device id.
struct Owner
{
    QString profile;
    QString device;
};

QJsonObject ok(QJsonObject fields = {});
QJsonObject refused(const QString &text);

// `object` with "profile" and "device" added while the tunnel is not disconnected.
QJsonObject withOwner(QJsonObject object, Status status, const Owner &owner);

// The answer to hello.
QJsonObject hello(const QString &engineName, const QString &shortVersion, const QString &bundleVersion, bool ready,
                  Status status, const Owner &owner, int protocol = protocolVersion);
// The events.
QJsonObject statusEvent(Status status, const Owner &owner);
QJsonObject stateEvent(bool ready);

// The one-line answer to `--version`.
QByteArray versionLine(const QString &shortVersion, const QString &bundleVersion);

// A profile name as the application makes them (an Account id).
bool isProfileName(const QString &name);

// The start's "options": an object of texts with a valid "profile" when one is named. The
// refusal's sentence when not.
std::optional<QString> optionsProblem(const QJsonObject &request, QJsonObject *options);

// The provider message inside a "message" request (base64 of one JSON object). Nothing when
// "data" is not base64 text; an empty object when the bytes are no JSON object.
std::optional<QJsonObject> providerMessage(const QJsonObject &request);
// The answer carrying reply bytes, or none.
QJsonObject messageAnswer(const std::optional<QByteArray> &reply);

// The default control socket: $XDG_RUNTIME_DIR (or Qt's runtime location)/<engine id>/control.
QString defaultSocketPath(const QString &engineIdentifier);

} // namespace LinkProtocol
