#pragma once

#include "panel/LoopbackOffer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// What this computer tells the Panel when it starts a sign-in. The name is cut to
// `maxNameLength` user-perceived characters (grapheme clusters) whenever a DeviceInfo is made,
// so no longer name can ever be sent; that is why the fields are read through accessors.
class DeviceInfo
{
public:
    static constexpr int maxNameLength = 63;

    DeviceInfo(QString name, QString os, QString appVersion, std::optional<QString> client = std::nullopt,
               std::optional<QString> osVersion = std::nullopt,
               std::optional<LoopbackOffer> loopback = std::nullopt);

    const QString &name() const { return m_name; }
    const QString &os() const { return m_os; }
    const QString &appVersion() const { return m_appVersion; }
    const std::optional<QString> &client() const { return m_client; }
    const std::optional<QString> &osVersion() const { return m_osVersion; }
    const std::optional<LoopbackOffer> &loopback() const { return m_loopback; }

    // The same device for a Panel that knows neither the OS version nor the loopback offer.
    DeviceInfo legacy() const;

    // The first `count` grapheme clusters of `text` (all of it when it is shorter).
    static QString firstGraphemes(const QString &text, int count);

    QJsonObject toJson() const;
    QByteArray encoded() const;
    // Throws DecodingError.
    static DeviceInfo decode(const QByteArray &bytes);

    bool operator==(const DeviceInfo &) const = default;

private:
    QString m_name;
    QString m_os;
    QString m_appVersion;
    std::optional<QString> m_client;
    std::optional<QString> m_osVersion;
    std::optional<LoopbackOffer> m_loopback;
};
