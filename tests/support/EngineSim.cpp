#include "EngineSim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isAliveEngine(qint64 pid)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size() || line.at(end + 2) == 'Z' || line.at(end + 2) == 'X')
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("engine-sim");
}

// The process state letter of /proc/<pid>/stat ('T' for stopped by a signal); 0 when unknown.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

} // namespace

EngineSim::EngineSim()
{
    QDir().mkpath(socketDir());
    ::chmod(QFile::encodeName(rootDir() + QStringLiteral("/run")).constData(), 0700);
    ::chmod(QFile::encodeName(socketDir()).constData(), 0700);
    QDir().mkpath(stateDir());
    ::chmod(QFile::encodeName(stateDir()).constData(), 0700);
}

EngineSim::~EngineSim()
{
    stopAll();
}

QString EngineSim::executable()
{
    return QStringLiteral(BRELLOW_BINARY_DIR "/tools/engine-sim/engine-sim");
}

QString EngineSim::socketDir() const
{
    return rootDir() + QStringLiteral("/run/app.brellow.Brellow.tunnel");
}

QString EngineSim::socketPath() const
{
    return socketDir() + QStringLiteral("/control");
}

QString EngineSim::stateDir() const
{
    return rootDir() + QStringLiteral("/state");
}

void EngineSim::setSwitches(const QJsonObject &switches) const
{
    QFile file(stateDir() + QStringLiteral("/switches.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(switches).toJson());
}

void EngineSim::exportEnvironment() const
{
    qputenv("BRELLOW_ENGINE_SIM_STATE", QFile::encodeName(stateDir()));
    qputenv("BRELLOW_ENGINE_SIM_WATCH_PID", QByteArray::number(qint64(::getpid())));
}

bool EngineSim::start(const QStringList &arguments) const
{
    QProcess process;
    process.setProgram(executable());
    process.setArguments(QStringList{QStringLiteral("--socket"), socketPath(), QStringLiteral("--state"), stateDir(),
                                     QStringLiteral("--watch-pid"), QString::number(::getpid())}
                         + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return false;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const QJsonObject hello = request({{QStringLiteral("op"), QStringLiteral("hello")}}, 1000);
        if (hello.value(QStringLiteral("pid")).toInteger() == pid)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QJsonObject EngineSim::request(QJsonObject request, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return {};
    static qint64 nextId = 1000000;
    const qint64 id = nextId++;
    request.insert(QStringLiteral("id"), id);
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QByteArray buffer;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        qsizetype newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
            const QJsonObject answer = QJsonDocument::fromJson(buffer.left(newline)).object();
            buffer.remove(0, newline + 1);
            if (answer.value(QStringLiteral("id")).toInteger() == id)
                return answer;
        }
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        buffer.append(socket.readAll());
    }
    return {};
}

QJsonObject EngineSim::counts() const
{
    return request({{QStringLiteral("op"), QStringLiteral("sim")}}).value(QStringLiteral("counts")).toObject();
}

bool EngineSim::control(const QJsonObject &fields) const
{
    QJsonObject simRequest = fields;
    simRequest.insert(QStringLiteral("op"), QStringLiteral("sim"));
    return request(simRequest).value(QStringLiteral("ok")).toBool();
}

QJsonObject EngineSim::received() const
{
    QFile file(stateDir() + QStringLiteral("/received.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString EngineSim::logText() const
{
    QFile file(stateDir() + QStringLiteral("/engine.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QList<qint64> EngineSim::runningPids() const
{
    QList<qint64> pids;
    QFile file(stateDir() + QStringLiteral("/pids"));
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qint64 pid = line.trimmed().toLongLong();
        if (isAliveEngine(pid) && !pids.contains(pid))
            pids.append(pid);
    }
    return pids;
}

QList<qint64> EngineSim::hungPids() const
{
    QList<qint64> pids = runningPids();
    pids.removeIf([](qint64 pid) { return processState(pid) != 'T'; });
    return pids;
}

bool EngineSim::waitUntilGone(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!runningPids().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool EngineSim::stopAll() const
{
    for (const qint64 pid : runningPids()) {
        ::kill(pid_t(pid), SIGTERM);
        // A hung (stopped) engine takes its SIGTERM only once it runs again.
        ::kill(pid_t(pid), SIGCONT);
    }
    if (waitUntilGone(3000))
        return true;
    for (const qint64 pid : runningPids())
        ::kill(pid_t(pid), SIGKILL);
    return waitUntilGone(2000);
}
