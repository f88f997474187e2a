// engine-sim: a local tunnel engine for development, the demo and the tests. See
// docs/engine-protocol.md for the channel and the section on engine-sim for its switches.

#include "BuildSettings.h"
#include "ControlServer.h"
#include "SimEngine.h"
#include "SimSwitches.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

QString defaultStateDir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/state");
    return base + QStringLiteral("/brellow/engine-sim");
}

QString defaultSocketPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + u'/' + QString::fromUtf8(BuildSettings::engineIdentifier) + QStringLiteral("/control");
}

// Whether `pid` runs (a zombie does not).
bool isAlive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

// Detaches from the terminal: a new session, standard streams on /dev/null.
bool daemonize()
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child > 0)
        ::_exit(0);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2)
            ::close(null);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--daemon") == 0 && !daemonize())
            return 1;
    }

    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("engine-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in for the Brellow tunnel engine; it carries no traffic."));
    parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the versions as one JSON line and exit."));
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("Control socket to listen on."), QStringLiteral("path"));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("State folder (else $BRELLOW_ENGINE_SIM_STATE)."), QStringLiteral("dir"));
    const QCommandLineOption shortVersion(QStringLiteral("short-version"), QStringLiteral("Report this short version."), QStringLiteral("text"));
    const QCommandLineOption bundleVersion(QStringLiteral("bundle-version"), QStringLiteral("Report this bundle version."), QStringLiteral("text"));
    const QCommandLineOption needsApproval(QStringLiteral("needs-approval"), QStringLiteral("Lack the privilege until a \"sim\" request grants it."));
    const QCommandLineOption refuseStart(QStringLiteral("refuse-start"), QStringLiteral("Refuse every start with this text."), QStringLiteral("text"));
    const QCommandLineOption neverStop(QStringLiteral("never-stop"), QStringLiteral("Acknowledge stop but keep the tunnel up."));
    const QCommandLineOption garbageStatus(QStringLiteral("garbage-status"), QStringLiteral("Answer \"status\" with bytes that are no status document."));
    const QCommandLineOption crashOn(QStringLiteral("crash-on"), QStringLiteral("Die (SIGKILL) on this request or message."), QStringLiteral("name"));
    const QCommandLineOption replyDelay(QStringLiteral("reply-delay"), QStringLiteral("Delay provider-message replies."), QStringLiteral("ms"));
    const QCommandLineOption daemon(QStringLiteral("daemon"), QStringLiteral("Detach from the terminal."));
    const QCommandLineOption watchPid(QStringLiteral("watch-pid"),
                                      QStringLiteral("Exit when this process is gone (else $BRELLOW_ENGINE_SIM_WATCH_PID); for tests."),
                                      QStringLiteral("pid"));
    parser.addOptions({version, socket, state, shortVersion, bundleVersion, needsApproval, refuseStart, neverStop,
                       garbageStatus, crashOn, replyDelay, daemon, watchPid});
    parser.process(app);

    const QString reportedShort = parser.value(shortVersion).isEmpty() ? QString::fromUtf8(BuildSettings::shortVersion) : parser.value(shortVersion);
    const QString reportedBundle = parser.value(bundleVersion).isEmpty() ? QString::fromUtf8(BuildSettings::buildNumber) : parser.value(bundleVersion);
    if (parser.isSet(version)) {
        const QJsonObject versions{{QStringLiteral("short_version"), reportedShort}, {QStringLiteral("bundle_version"), reportedBundle}};
        std::fputs(QJsonDocument(versions).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        return 0;
    }

    QString stateDir = parser.value(state);
    if (stateDir.isEmpty())
        stateDir = qEnvironmentVariable("BRELLOW_ENGINE_SIM_STATE", defaultStateDir());
    const QString socketPath = parser.value(socket).isEmpty() ? defaultSocketPath() : parser.value(socket);

    SimSwitches switches;
    QString error;
    QFile switchesFile(stateDir + QStringLiteral("/switches.json"));
    if (switchesFile.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(switchesFile.readAll());
        if (!document.isObject() || !switches.merge(document.object(), &error)) {
            std::fprintf(stderr, "engine-sim: %s: %s\n", qPrintable(switchesFile.fileName()),
                         error.isEmpty() ? "not a JSON object" : qPrintable(error));
            return 2;
        }
    }
    if (parser.isSet(needsApproval))
        switches.needsApproval = true;
    if (parser.isSet(refuseStart))
        switches.refuseStart = parser.value(refuseStart);
    if (parser.isSet(neverStop))
        switches.neverStop = true;
    if (parser.isSet(garbageStatus))
        switches.garbageStatus = true;
    if (parser.isSet(crashOn))
        switches.crashOn = parser.value(crashOn);
    if (parser.isSet(replyDelay))
        switches.replyDelayMs = parser.value(replyDelay).toInt();

    SimEngine engine(stateDir, switches, reportedShort, reportedBundle);
    if (!engine.prepare(&error)) {
        std::fprintf(stderr, "engine-sim: %s\n", qPrintable(error));
        return 2;
    }
    ControlServer server(socketPath, &engine);
    if (!server.listen(&error)) {
        engine.log(QStringLiteral("not started: %1").arg(error));
        std::fprintf(stderr, "engine-sim: %s\n", qPrintable(error));
        return 3;
    }
    engine.log(QStringLiteral("listening on %1 as %2 (%3)").arg(socketPath, reportedShort, reportedBundle));

    if (::pipe2(signalPipe, O_CLOEXEC) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&engine] {
            engine.log(QStringLiteral("terminated by signal"));
            QCoreApplication::quit();
        });
    }
    std::signal(SIGPIPE, SIG_IGN);
    QObject::connect(&engine, &SimEngine::quitRequested, &app, [&engine, &server] {
        // Stop the tunnel and stop listening at once, so that a successor can take the socket;
        // the clients get what was written to them before they are closed.
        engine.shutDown();
        server.close();
        QTimer::singleShot(50, QCoreApplication::instance(), &QCoreApplication::quit);
    });

    // A test's engine ends with the test, even when the test itself ends abnormally.
    const qint64 watched = (parser.isSet(watchPid) ? parser.value(watchPid) : qEnvironmentVariable("BRELLOW_ENGINE_SIM_WATCH_PID")).toLongLong();
    if (watched > 0) {
        auto *watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, &app, [watched, &engine] {
            if (!isAlive(watched)) {
                engine.log(QStringLiteral("the watched process %1 is gone; exiting").arg(watched));
                QCoreApplication::quit();
            }
        });
        watch->start(500);
    }

    const int status = app.exec();
    engine.shutDown();
    server.close();
    return status;
}
