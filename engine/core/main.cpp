// brellow-engine: the tunnel engine. It serves the engine link (docs/engine-protocol.md) on its
// control socket and carries the Network's traffic over WireGuard (wireguard-go as its child),
// with peers from the Panel's coordinator.

#include "BuildSettings.h"
#include "LinkProtocol.h"
#include "LinkServer.h"
#include "TerminationSignals.h"
#include "TunnelEngine.h"
#include "WireGuardGoBackend.h"
#include "platform/PlatformTexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

// An unset and an empty XDG_STATE_HOME both read as empty here, so both fall back to .local/state
// in the home folder. With XDG_STATE_HOME=/data/state the result is /data/state/brellow/engine.
QString defaultStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/state");
    return base + QStringLiteral("/brellow/engine");
}

} // namespace

// Exits with 0 for --version, 2 when the engine cannot be prepared, 3 when the control socket
// cannot be opened, and otherwise with the event loop's status.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brellow-engine"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Brellow's tunnel engine: WireGuard between the computers of a Network, driven over the engine link.\n"
        "It needs CAP_NET_ADMIN and /dev/net/tun to carry traffic; without them it says so and refuses starts."));
    parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the versions as one JSON line and exit."));
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("Control socket to listen on."), QStringLiteral("path"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("State folder (default $XDG_STATE_HOME/brellow/engine)."), QStringLiteral("dir"));
    const QCommandLineOption wireguard(QStringLiteral("wireguard-go"), QStringLiteral("The wireguard-go executable."),
                                       QStringLiteral("path"), QStringLiteral("/usr/bin/wireguard-go"));
    parser.addOptions({version, socket, state, wireguard});
    // process() ends the program itself on --help or an unknown option, so the code below only
    // sees arguments that parsed.
    parser.process(app);

    const QString shortVersion = QString::fromUtf8(BuildSettings::shortVersion);
    const QString bundleVersion = QString::fromUtf8(BuildSettings::buildNumber);
    // Answered before the backend, the engine or the server exists, so asking for the versions
    // needs neither a state folder nor a socket.
    if (parser.isSet(version)) {
        std::fputs(LinkProtocol::versionLine(shortVersion, bundleVersion).constData(), stdout);
        return 0;
    }
    const QString socketPath = parser.isSet(socket) ? parser.value(socket)
                                                    : LinkProtocol::defaultSocketPath(QString::fromUtf8(BuildSettings::engineIdentifier));

    TunnelEngine::Settings settings;
    settings.stateFolder = parser.isSet(state) ? parser.value(state) : defaultStateFolder();
    settings.shortVersion = shortVersion;
    settings.bundleVersion = bundleVersion;
    settings.approvalText = QString::fromUtf8(PlatformTexts::approvalNotice);
    settings.executable = QCoreApplication::applicationFilePath();

    // The order of these locals matters: the engine keeps a pointer to the backend and the server
    // is given one to the engine. Destruction runs in reverse, so each pointer's target outlives
    // its user.
    WireGuardGoBackend backend(parser.value(wireguard));
    TunnelEngine engine(settings, &backend);
    QString error;
    // Preparing comes before listening, so no client can send a request to an engine that is not
    // prepared.
    if (!engine.prepare(&error)) {
        std::fprintf(stderr, "brellow-engine: %s\n", qPrintable(error));
        return 2;
    }
    LinkServer server(socketPath, &engine);
    if (!server.listen(&error)) {
        engine.log(QStringLiteral("not started: %1").arg(error));
        std::fprintf(stderr, "brellow-engine: %s\n", qPrintable(error));
        return 3;
    }
    engine.log(QStringLiteral("listening on %1 as %2 (%3)").arg(socketPath, shortVersion, bundleVersion));

    // Both this handler and the quit handler capture locals of main by reference, which works
    // because they run inside exec(), while this frame exists. The 50 ms before quitting keep the
    // event loop turning, so that events already queued can still be handled.
    TerminationSignals::install(&app, [&engine, &server] {
        engine.log(QStringLiteral("terminated by signal"));
        engine.shutDown();
        server.close();
        QTimer::singleShot(50, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    QObject::connect(&engine, &TunnelEngine::quitRequested, &app, [&engine, &server] {
        // The tunnel goes and the socket with it at once, so that a successor can take over.
        engine.shutDown();
        server.close();
        QTimer::singleShot(50, QCoreApplication::instance(), &QCoreApplication::quit);
    });

    const int status = app.exec();
    // Covers an event loop that ended without either handler. After a signal or a quit request
    // these two calls are the second ones, so shutDown() and close() must both stand being
    // repeated.
    engine.shutDown();
    server.close();
    return status;
}
