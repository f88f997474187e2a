#include "platform/EngineLauncher.h"

#include "async/Errors.h"

#include <QCoroProcess>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

using namespace std::chrono_literals;

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw TunnelError(TunnelError::Domain::systemExtension, text);
}

} // namespace

QString EngineLauncher::problem(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("The tunnel engine is not installed at %1.").arg(path);
    if (!info.isFile() || !info.isExecutable())
        return QStringLiteral("The tunnel engine at %1 is not an executable file.").arg(path);
    return {};
}

QCoro::Task<ExtensionVersion> EngineLauncher::queryVersion(QString path)
{
    if (const QString why = problem(path); !why.isEmpty())
        fail(why);
    QProcess process;
    process.setProgram(path);
    process.setArguments({QStringLiteral("--version")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    const bool started = co_await qCoro(process).start();
    if (!started)
        fail(QStringLiteral("The tunnel engine at %1 could not be run: %2").arg(path, process.errorString()));
    const bool finished = co_await qCoro(process).waitForFinished(5s);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("The tunnel engine at %1 did not report its version.").arg(path));
    }
    const QByteArray output = process.readAllStandardOutput().left(4096);
    const QJsonObject object = QJsonDocument::fromJson(output.trimmed()).object();
    // The same rule as for the versions in the engine's greeting, which are compared with these.
    const auto version = ExtensionVersion::fromReported(object.value(QStringLiteral("short_version")),
                                                        object.value(QStringLiteral("bundle_version")));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !version)
        fail(QStringLiteral("The tunnel engine at %1 did not report its version.").arg(path));
    co_return *version;
}

qint64 EngineLauncher::launch(const QString &path, const QString &socketPath, QString *error)
{
    if (const QString why = problem(path); !why.isEmpty()) {
        *error = why;
        return 0;
    }
    // Nothing secret goes here: start options travel over the socket only.
    QProcess process;
    process.setProgram(path);
    process.setArguments({QStringLiteral("--socket"), socketPath});
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) {
        *error = QStringLiteral("The tunnel engine at %1 could not be started: %2").arg(path, process.errorString());
        return 0;
    }
    return pid;
}

bool EngineLauncher::isAlive(qint64 pid)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    // A detached engine's parent is whoever reaps orphans; until it does, an engine that has
    // ended lingers as a zombie, which is not alive.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || end + 2 >= line.size() || (line.at(end + 2) != 'Z' && line.at(end + 2) != 'X');
}
