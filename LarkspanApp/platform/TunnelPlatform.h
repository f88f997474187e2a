#pragma once

#include "platform/ExtensionActivation.h"
#include "platform/TunnelConfiguration.h"
#include "platform/TunnelPreferences.h"
#include "platform/TunnelSession.h"

// Everything the tunnel controller needs of the operating system: saved configurations, the
// connection of a configuration, and the activation of the bundled engine.
class TunnelPlatform
{
public:
    virtual ~TunnelPlatform() = default;

    virtual TunnelPreferences &preferences() = 0;
    // The connection of `configuration`; nothing when it names no engine this platform runs.
    // The platform owns it.
    virtual TunnelSession *session(const TunnelConfiguration &configuration) = 0;
    virtual ExtensionActivation &activation() = 0;
};
