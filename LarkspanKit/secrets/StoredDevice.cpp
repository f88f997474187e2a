#include "secrets/StoredDevice.h"

#include "json/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString panelURLKey = QStringLiteral("panel_url");
const QString deviceIDKey = QStringLiteral("device_id");
const QString deviceTokenKey = QStringLiteral("device_token");

std::optional<QString> requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
} // namespace

std::optional<QByteArray> StoredDevice::json() const
{
    // JSON output would silently replace an unpaired surrogate; refuse instead.
    if (!panelURL.isValidUtf16() || !deviceID.isValidUtf16() || !deviceToken.isValidUtf16())
        return std::nullopt;
    QJsonObject object;
    object.insert(panelURLKey, panelURL);
    object.insert(deviceIDKey, deviceID);
    object.insert(deviceTokenKey, deviceToken);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<StoredDevice> StoredDevice::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !JsonText::holdsOnlyValidText(json))
        return std::nullopt;
    const QJsonObject object = document.object();
    auto panelURL = requiredText(object, panelURLKey);
    auto deviceID = requiredText(object, deviceIDKey);
    auto deviceToken = requiredText(object, deviceTokenKey);
    if (!panelURL || !deviceID || !deviceToken)
        return std::nullopt;
    return StoredDevice{*panelURL, *deviceID, *deviceToken};
}
