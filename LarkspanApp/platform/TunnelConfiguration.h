#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// One saved tunnel configuration: which engine runs the tunnel and how. Saved by
// TunnelPreferences; the controller recognises its own by the provider identifier.
struct TunnelConfiguration
{
    // The only protocol type the controller saves: the tunnel is run by a provider engine.
    static inline const QString tunnelProviderProtocol = QStringLiteral("tunnel-provider");

    QString identifier; // assigned by the preferences on the first save
    QString protocolType = tunnelProviderProtocol;
    QString providerBundleIdentifier;
    QString serverAddress;
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;
    QString localizedDescription;
    bool enabled = false;

    bool isTunnelProvider() const { return protocolType == tunnelProviderProtocol; }

    QJsonObject toJson() const;
    // Nothing when a member is missing or of another type.
    static std::optional<TunnelConfiguration> fromJson(const QJsonObject &object);

    bool operator==(const TunnelConfiguration &) const = default;
};
