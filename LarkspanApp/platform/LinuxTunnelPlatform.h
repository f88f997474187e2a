#pragma once

#include "platform/EngineActivation.h"
#include "platform/EngineLink.h"
#include "platform/FileTunnelPreferences.h"
#include "platform/TunnelPlatform.h"

#include <memory>

// The tunnel platform of the Linux desktop: configurations in a JSON file, and the engine
// reached over its control socket.
class LinuxTunnelPlatform : public TunnelPlatform
{
public:
    LinuxTunnelPlatform(EngineSettings settings, QString preferencesPath);
    // The build's settings with the environment's overrides, and the user's config folder.
    static std::unique_ptr<LinuxTunnelPlatform> fromEnvironment();

    TunnelPreferences &preferences() override { return m_preferences; }
    TunnelSession *session(const TunnelConfiguration &configuration) override;
    ExtensionActivation &activation() override { return m_activation; }

    EngineLink *link() const { return m_link.get(); }

private:
    FileTunnelPreferences m_preferences;
    std::unique_ptr<EngineLink> m_link;
    EngineActivation m_activation;
};
