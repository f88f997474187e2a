#include "platform/EngineSettings.h"

#include "BuildSettings.h"

#include <QStandardPaths>

EngineSettings EngineSettings::fromEnvironment()
{
    EngineSettings settings;
    settings.identifier = QString::fromUtf8(BuildSettings::engineIdentifier);
    settings.executablePath = qEnvironmentVariable("BRELLOW_ENGINE_PATH", QString::fromUtf8(BuildSettings::enginePath));
    settings.socketPath = qEnvironmentVariable("BRELLOW_ENGINE_SOCKET", defaultSocketPath());
    return settings;
}

QString EngineSettings::defaultSocketPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + u'/' + QString::fromUtf8(BuildSettings::engineIdentifier) + QStringLiteral("/control");
}
