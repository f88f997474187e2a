#include "tunnel/EngineMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QString cmdKey = QStringLiteral("cmd");
}

QJsonObject EngineMessage::status()
{
    return {{cmdKey, QStringLiteral("status")}};
}

QJsonObject EngineMessage::token(const QString &panelURL, const QString &deviceID, const QString &deviceToken)
{
    return {
        {cmdKey, QStringLiteral("token")},
        {QStringLiteral("panel_url"), panelURL},
        {QStringLiteral("device_id"), deviceID},
        {QStringLiteral("device_token"), deviceToken},
    };
}

QJsonObject EngineMessage::allowIncoming(bool allow)
{
    return {{cmdKey, QStringLiteral("allow_incoming")}, {QStringLiteral("allow"), allow}};
}

QJsonObject EngineMessage::signOut()
{
    return {{cmdKey, QStringLiteral("sign_out")}};
}

QByteArray EngineMessage::encode(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

bool EngineMessage::signOutConfirmed(const std::optional<QByteArray> &reply)
{
    if (!reply)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue ok = document.object().value(QStringLiteral("ok"));
    return ok.isBool() && ok.toBool();
}
