#include "platform/LinuxTunnelPlatform.h"

LinuxTunnelPlatform::LinuxTunnelPlatform(EngineSettings settings, QString preferencesPath)
    : m_preferences(std::move(preferencesPath))
    , m_link(std::make_unique<EngineLink>(std::move(settings)))
    , m_activation(m_link.get())
{
}

std::unique_ptr<LinuxTunnelPlatform> LinuxTunnelPlatform::fromEnvironment()
{
    return std::make_unique<LinuxTunnelPlatform>(EngineSettings::fromEnvironment(), FileTunnelPreferences::standardPath());
}

TunnelSession *LinuxTunnelPlatform::session(const TunnelConfiguration &configuration)
{
    if (!configuration.isTunnelProvider() || configuration.providerBundleIdentifier != m_link->settings().identifier)
        return nullptr;
    return m_link.get();
}
