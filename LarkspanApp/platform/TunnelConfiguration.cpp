#include "platform/TunnelConfiguration.h"

namespace {
const QString idKey = QStringLiteral("id");
const QString protocolKey = QStringLiteral("protocol");
const QString providerKey = QStringLiteral("provider_bundle_identifier");
const QString serverKey = QStringLiteral("server_address");
const QString includeAllKey = QStringLiteral("include_all_networks");
const QString excludeLocalKey = QStringLiteral("exclude_local_networks");
const QString descriptionKey = QStringLiteral("localized_description");
const QString enabledKey = QStringLiteral("enabled");
}

QJsonObject TunnelConfiguration::toJson() const
{
    return {
        {idKey, identifier},
        {protocolKey, protocolType},
        {providerKey, providerBundleIdentifier},
        {serverKey, serverAddress},
        {includeAllKey, includeAllNetworks},
        {excludeLocalKey, excludeLocalNetworks},
        {descriptionKey, localizedDescription},
        {enabledKey, enabled},
    };
}

std::optional<TunnelConfiguration> TunnelConfiguration::fromJson(const QJsonObject &object)
{
    for (const QString &key : {idKey, protocolKey, providerKey, serverKey, descriptionKey}) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    for (const QString &key : {includeAllKey, excludeLocalKey, enabledKey}) {
        if (!object.value(key).isBool())
            return std::nullopt;
    }
    TunnelConfiguration configuration;
    configuration.identifier = object.value(idKey).toString();
    configuration.protocolType = object.value(protocolKey).toString();
    configuration.providerBundleIdentifier = object.value(providerKey).toString();
    configuration.serverAddress = object.value(serverKey).toString();
    configuration.includeAllNetworks = object.value(includeAllKey).toBool();
    configuration.excludeLocalNetworks = object.value(excludeLocalKey).toBool();
    configuration.localizedDescription = object.value(descriptionKey).toString();
    configuration.enabled = object.value(enabledKey).toBool();
    if (configuration.identifier.isEmpty())
        return std::nullopt;
    return configuration;
}
