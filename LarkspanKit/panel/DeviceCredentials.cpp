#include "panel/DeviceCredentials.h"

#include "panel/JsonFields.h"

#include <QJsonDocument>

QJsonObject DeviceCredentials::toJson() const
{
    QJsonObject object{
        {QStringLiteral("device_id"), deviceID},
        {QStringLiteral("coordinator_url"), coordinatorURL},
        {QStringLiteral("auth_key"), authKey},
        {QStringLiteral("device_token"), deviceToken},
    };
    if (panelURL)
        object.insert(QStringLiteral("panel_url"), *panelURL);
    return object;
}

QByteArray DeviceCredentials::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

DeviceCredentials DeviceCredentials::decode(const QByteArray &bytes)
{
    const JsonFields fields = JsonFields::parse(bytes);
    DeviceCredentials credentials;
    credentials.deviceID = fields.requiredString(QStringLiteral("device_id"));
    credentials.coordinatorURL = fields.requiredString(QStringLiteral("coordinator_url"));
    credentials.authKey = fields.requiredString(QStringLiteral("auth_key"));
    credentials.deviceToken = fields.requiredString(QStringLiteral("device_token"));
    credentials.panelURL = fields.optionalString(QStringLiteral("panel_url"));
    return credentials;
}
