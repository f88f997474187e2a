// engine-sim: a local tunnel engine for development, the demo and the tests. See
// docs/engine-protocol.md for the channel and the section on engine-sim for its switches.

#include "BuildSettings.h"
#include "LinkProtocol.h"
#include "LinkServer.h"
#include "SimEngine.h"
#include "SimSwitches.h"
#include "TerminationSignals.h"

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

QString defaultStateDir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/state");
    return base + QStringLiteral("/brellow/engine-sim");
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
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the Brellow tunnel engine; it carries no traffic.\n\n"
        "It serves one socket: a lock file beside it (<socket>.lock) keeps a second engine away, which exits with\n"
        "status 3. Folders it creates are made 0700; existing ones must belong to this user and be writable by\n"
        "nobody else.\n\n"
        "The test switches below can also be set in <state>/switches.json and at run time with the \"sim\" request,\n"
        "by their snake-case keys: needs_approval, refuse_start, never_stop, garbage_status, crash_on,\n"
        "hang_on, reply_delay_ms, status_reply_delay_ms, hello_delay_ms, refuse_hello, start_answer_delay_ms,\n"
        "status_event_delay_ms, protocol and sign_out_reply (see docs/engine-protocol.md)."));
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
    const QCommandLineOption hangOn(QStringLiteral("hang-on"),
                                    QStringLiteral("Stop (SIGSTOP) on this request or message, once; SIGCONT resumes."),
                                    QStringLiteral("name"));
    const QCommandLineOption replyDelay(QStringLiteral("reply-delay"), QStringLiteral("Delay provider-message replies."), QStringLiteral("ms"));
    const QCommandLineOption statusReplyDelay(QStringLiteral("status-reply-delay"),
                                              QStringLiteral("Delay replies to the \"status\" message (instead of --reply-delay)."),
                                              QStringLiteral("ms"));
    const QCommandLineOption helloDelay(QStringLiteral("hello-delay"), QStringLiteral("Answer \"hello\" this long after it arrives."),
                                        QStringLiteral("ms"));
    const QCommandLineOption refuseHello(QStringLiteral("refuse-hello"), QStringLiteral("Refuse every \"hello\" with this text."),
                                         QStringLiteral("text"));
    const QCommandLineOption startAnswerDelay(QStringLiteral("start-answer-delay"),
                                              QStringLiteral("Take up (and answer) each \"start\" this long after it arrives."),
                                              QStringLiteral("ms"));
    const QCommandLineOption statusEventDelay(QStringLiteral("status-event-delay"),
                                              QStringLiteral("Send each status event this long after the change."), QStringLiteral("ms"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QStringLiteral("Report this protocol number in \"hello\"."),
                                      QStringLiteral("number"));
    const QCommandLineOption daemon(QStringLiteral("daemon"), QStringLiteral("Detach from the terminal."));
    const QCommandLineOption watchPid(QStringLiteral("watch-pid"),
                                      QStringLiteral("Exit when this process is gone (else $BRELLOW_ENGINE_SIM_WATCH_PID); for tests."),
                                      QStringLiteral("pid"));
    parser.addOptions({version, socket, state, shortVersion, bundleVersion, needsApproval, refuseStart, neverStop,
                       garbageStatus, crashOn, hangOn, replyDelay, statusReplyDelay, helloDelay, refuseHello, startAnswerDelay,
                       statusEventDelay, protocol, daemon, watchPid});
    parser.process(app);

    const QString reportedShort = parser.value(shortVersion).isEmpty() ? QString::fromUtf8(BuildSettings::shortVersion) : parser.value(shortVersion);
    const QString reportedBundle = parser.value(bundleVersion).isEmpty() ? QString::fromUtf8(BuildSettings::buildNumber) : parser.value(bundleVersion);
    if (parser.isSet(version)) {
        std::fputs(LinkProtocol::versionLine(reportedShort, reportedBundle).constData(), stdout);
        return 0;
    }

    QString stateDir = parser.value(state);
    if (stateDir.isEmpty())
        stateDir = qEnvironmentVariable("BRELLOW_ENGINE_SIM_STATE", defaultStateDir());
    const QString socketPath = parser.value(socket).isEmpty() ? LinkProtocol::defaultSocketPath(QString::fromUtf8(BuildSettings::engineIdentifier)) : parser.value(socket);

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
    if (parser.isSet(hangOn))
        switches.hangOn = parser.value(hangOn);
    // The command line goes through the same checks as switches.json.
    QJsonObject fromFlags;
    const auto number = [&](const QCommandLineOption &option, const char *key) {
        if (!parser.isSet(option))
            return;
        bool ok = false;
        const qlonglong value = parser.value(option).toLongLong(&ok);
        fromFlags.insert(QLatin1String(key), ok ? value : -1); // -1: refused below, like any bad number
    };
    number(replyDelay, "reply_delay_ms");
    number(statusReplyDelay, "status_reply_delay_ms");
    number(helloDelay, "hello_delay_ms");
    number(startAnswerDelay, "start_answer_delay_ms");
    number(statusEventDelay, "status_event_delay_ms");
    number(protocol, "protocol");
    if (parser.isSet(refuseHello))
        fromFlags.insert(QStringLiteral("refuse_hello"), parser.value(refuseHello));
    if (!switches.merge(fromFlags, &error)) {
        std::fprintf(stderr, "engine-sim: %s\n", qPrintable(error));
        return 2;
    }

    SimEngine engine(stateDir, switches, reportedShort, reportedBundle);
    if (!engine.prepare(&error)) {
        std::fprintf(stderr, "engine-sim: %s\n", qPrintable(error));
        return 2;
    }
    LinkServer server(socketPath, &engine);
    if (!server.listen(&error)) {
        engine.log(QStringLiteral("not started: %1").arg(error));
        std::fprintf(stderr, "engine-sim: %s\n", qPrintable(error));
        return 3;
    }
    engine.log(QStringLiteral("listening on %1 as %2 (%3)").arg(socketPath, reportedShort, reportedBundle));

    TerminationSignals::install(&app, [&engine] {
        engine.log(QStringLiteral("terminated by signal"));
        QCoreApplication::quit();
    });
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
