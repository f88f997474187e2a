#pragma once

#include <QString>

// Where the tunnel engine lives and where it listens.
struct EngineSettings
{
    QString identifier;     // the engine's identifier (bundle identifier + ".tunnel")
    QString executablePath; // the bundled engine, started when none runs
    QString socketPath;     // its control socket

    // The build's settings, overridden by BRELLOW_ENGINE_PATH and BRELLOW_ENGINE_SOCKET when
    // they are set (development runs and tests point these at engine-sim).
    static EngineSettings fromEnvironment();
    // $XDG_RUNTIME_DIR/<engine identifier>/control
    static QString defaultSocketPath();
};
