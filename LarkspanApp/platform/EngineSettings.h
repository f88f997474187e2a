#pragma once

#include <QString>
#include <chrono>

// Where the tunnel engine lives and where it listens.
struct EngineSettings
{
    QString identifier;     // the engine's identifier (bundle identifier + ".tunnel")
    QString executablePath; // the bundled engine, started when none runs
    QString socketPath;     // its control socket
    // How long the engine may take to answer "hello" before the link gives up on this
    // connection (it tries again later on its back-off).
    std::chrono::milliseconds greetingTimeout = std::chrono::seconds(5);
    // How long a start may wait for the engine's answer; a start accepted after it is stopped.
    std::chrono::milliseconds startTimeout = std::chrono::seconds(10);
    // Provider messages have no bound of their own; this one only keeps an engine that hangs
    // from holding a caller (a sign-out, say) forever. A crashed engine gives "no reply" at once.
    std::chrono::milliseconds messageTimeout = std::chrono::seconds(60);

    // The build's settings, overridden by BRELLOW_ENGINE_PATH and BRELLOW_ENGINE_SOCKET when
    // they are set (development runs and tests point these at engine-sim).
    static EngineSettings fromEnvironment();
    // $XDG_RUNTIME_DIR/<engine identifier>/control
    static QString defaultSocketPath();
};
