#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The provider messages the application sends to the running engine, and the reading of the one
// reply it relies on. Each message is one JSON object whose "cmd" names the command.
class EngineMessage
{
public:
    EngineMessage() = delete;

    // {"cmd":"status"}: the engine answers with its status document.
    static QJsonObject status();
    // {"cmd":"token", ...}: hands the engine the active Account's current credentials.
    static QJsonObject token(const QString &panelURL, const QString &deviceID, const QString &deviceToken);
    // {"cmd":"allow_incoming","allow":true|false}
    static QJsonObject allowIncoming(bool allow);
    // {"cmd":"sign_out"}: the engine signs this device out at its Panel.
    static QJsonObject signOut();

    // The bytes a message travels as: compact JSON, UTF-8.
    static QByteArray encode(const QJsonObject &message);

    // The engine confirmed a sign-out only when the reply is a JSON object whose "ok" member is
    // the JSON boolean true; no reply, other JSON, or "ok" of any other type is not a confirmation.
    static bool signOutConfirmed(const std::optional<QByteArray> &reply);
};
