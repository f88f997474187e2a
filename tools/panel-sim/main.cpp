// panel-sim: a local Panel for development, the demo and the tests. It serves the device
// sign-in API, device removal, a sample Network, a usage collector and an admin API under /sim/
// on one origin, and the verification page on a second one (see README.md). It listens on
// 127.0.0.1 unless --listen names another address (the mesh's LAN).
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
    parser.setApplicationDescription("A local stand-in for the Panel and its coordinator (loopback unless --listen says otherwise).");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "TCP port of the API on 127.0.0.1 (0: any free port).", "port", "0");
    const QCommandLineOption pagePortOption("page-port",
                                            "TCP port of the verification pages on 127.0.0.1 (0: any free port).",
                                            "port", "0");
    const QCommandLineOption verboseOption("verbose", "Print one line per request (method, path, status).");
    const QCommandLineOption listenOption("listen",
                                          "Address to listen on (default 127.0.0.1; the mesh's LAN address for its computers).",
                                          "address", "127.0.0.1");
    parser.addOption(portOption);
    parser.addOption(pagePortOption);
    parser.addOption(verboseOption);
    parser.addOption(listenOption);
    parser.process(app);

    uint ports[2] = {};
    for (int i = 0; i < 2; ++i) {
        const QCommandLineOption &option = i == 0 ? portOption : pagePortOption;
        bool valid = false;
        ports[i] = parser.value(option).toUInt(&valid);
        if (!valid || ports[i] > 65535) {
            std::fprintf(stderr, "panel-sim: --%s must be 0-65535\n", qPrintable(option.names().first()));
            return 2;
        }
    }

    QHostAddress address;
    if (!address.setAddress(parser.value(listenOption))) {
        std::fprintf(stderr, "panel-sim: --listen must be an IP address\n");
        return 2;
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();

    // Listen first: the base URLs (in the pages and credentials) name the ports.
    QTcpServer *listeners[2] = {};
    for (int i = 0; i < 2; ++i) {
        listeners[i] = new QTcpServer;
        if (!listeners[i]->listen(address, quint16(ports[i]))) {
            std::fprintf(stderr, "panel-sim: cannot listen on %s:%u: %s\n", qPrintable(host), ports[i],
                         qPrintable(listeners[i]->errorString()));
            delete listeners[0];
            delete listeners[1];
            return 1;
        }
    }
    const QString baseURL = QStringLiteral("http://%1:%2").arg(host).arg(listeners[0]->serverPort());
    const QString pageURL = QStringLiteral("http://%1:%2").arg(host).arg(listeners[1]->serverPort());
    PanelServer server(baseURL, pageURL, listeners[1]->serverPort(), parser.isSet(verboseOption));
    server.bind(listeners[0]); // takes the listeners over
    server.bind(listeners[1]);

    std::printf("panel-sim listening on %s\npanel-sim pages on %s\n", qPrintable(baseURL), qPrintable(pageURL));
    std::fflush(stdout);
    return app.exec();
}
