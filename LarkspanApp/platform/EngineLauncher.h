#pragma once

#include "platform/ExtensionVersion.h"

#include <QCoroTask>
#include <QString>

// Starting the bundled engine executable and asking it for its version.
class EngineLauncher
{
public:
    EngineLauncher() = delete;

    // Why the executable at `path` cannot be started (a sentence), or empty when it can.
    static QString problem(const QString &path);
    // Runs `path --version` (at most 5 s), which prints one JSON object with "short_version" and
    // "bundle_version". Fails with a TunnelError (system-extension domain) saying why.
    static QCoro::Task<ExtensionVersion> queryVersion(QString path);
    // Starts the engine detached, in a session of its own, so that the tunnel outlives this
    // process; its only argument is the socket to listen on. Gives the engine's process id, or
    // 0 with `error` set.
    static qint64 launch(const QString &path, const QString &socketPath, QString *error);
    // Whether the process `pid` still exists.
    static bool isAlive(qint64 pid);
};
