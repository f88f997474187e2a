#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The Panel's answer once the user has approved a sign-in. `authKey` and `deviceToken` are
// secrets: never logged or shown; the token is kept only in the keychain.
struct DeviceCredentials
{
    QString deviceID;
    QString coordinatorURL;
    QString authKey;
    QString deviceToken;
    std::optional<QString> panelURL;

    QJsonObject toJson() const;
    QByteArray encoded() const;
    // Throws DecodingError.
    static DeviceCredentials decode(const QByteArray &bytes);

    bool operator==(const DeviceCredentials &) const = default;
};
