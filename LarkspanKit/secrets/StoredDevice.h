#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The single-device record that earlier versions kept under the keychain key "device": one
// JSON object {"panel_url", "device_id", "device_token"}, all three required text.
struct StoredDevice
{
    QString panelURL;
    QString deviceID;
    QString deviceToken;

    // The record as compact UTF-8 JSON; none when a field is not valid Unicode text.
    std::optional<QByteArray> json() const;
    // The record in `json`, or none when it is not such an object.
    static std::optional<StoredDevice> fromJson(const QByteArray &json);

    bool operator==(const StoredDevice &) const = default;
};
