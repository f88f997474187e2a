// panel-sim: a local Panel for development, the demo and the tests. It serves the device
// sign-in API, the verification page, device removal, a sample Network, a usage collector and
// an admin API under /sim/ (see README.md). It listens on 127.0.0.1 only.
#include "PanelServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("panel-sim");

    // Qt's own HTTP server debug output would show request headers (bearer tokens); keep it
    // off whatever QT_LOGGING_RULES says.
    static QLoggingCategory::CategoryFilter previous = nullptr;
    previous = QLoggingCategory::installFilter([](QLoggingCategory *category) {
        if (previous)
            previous(category);
        if (qstrncmp(category->categoryName(), "qt.httpserver", 13) == 0) {
            category->setEnabled(QtDebugMsg, false);
            category->setEnabled(QtInfoMsg, false);
        }
    });

    QCommandLineParser parser;
    parser.setApplicationDescription("A local stand-in for the Panel (loopback only).");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "TCP port on 127.0.0.1 (0: any free port).", "port", "0");
    const QCommandLineOption verboseOption("verbose", "Print one line per request (method, path, status).");
    parser.addOption(portOption);
    parser.addOption(verboseOption);
    parser.process(app);

    bool validPort = false;
    const uint port = parser.value(portOption).toUInt(&validPort);
    if (!validPort || port > 65535) {
        std::fprintf(stderr, "panel-sim: --port must be 0-65535\n");
        return 2;
    }

    // Listen first: the server's base URL (in the pages and credentials) names the port.
    auto *listener = new QTcpServer;
    if (!listener->listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "panel-sim: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(listener->errorString()));
        delete listener;
        return 1;
    }
    const QString baseURL = QStringLiteral("http://127.0.0.1:%1").arg(listener->serverPort());
    PanelServer server(baseURL, parser.isSet(verboseOption));
    server.bind(listener); // takes the listener over

    std::printf("panel-sim listening on %s\n", qPrintable(baseURL));
    std::fflush(stdout);
    return app.exec();
}
