// brellow-engine as a process: its version line, and the privilege it needs. Without
// CAP_NET_ADMIN (dropped from its bounding set with setpriv) it greets with "needsApproval" and
// refuses starts with the sentence that says how to grant it; with it, it is ready. "quit" and
// SIGTERM both end it cleanly, its socket removed. It carries
// traffic in scripts/mesh (the ctest "mesh").
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString engine = QStringLiteral(BRELLOW_BINARY_DIR "/engine/brellow-engine");

// Sends one request on `socket` and returns its answer (events in between are skipped).
QJsonObject ask(QLocalSocket &socket, const QJsonObject &request)
{
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    for (int i = 0; i < 50; ++i) {
        while (socket.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(socket.readLine()).object();
            if (line.value("id") == request.value("id"))
                return line;
        }
        socket.waitForReadyRead(100);
    }
    return {};
}

} // namespace

class BrellowEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void versionLine()
    {
        QProcess process;
        process.start(engine, {"--version"});
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonObject versions = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QVERIFY(!versions.value("short_version").toString().isEmpty());
        QVERIFY(!versions.value("bundle_version").toString().isEmpty());
    }

    void privilege_data()
    {
        QTest::addColumn<bool>("withNetworkAdmin");
        QTest::addColumn<bool>("bySignal"); // ended by SIGTERM rather than "quit"
        QTest::newRow("without CAP_NET_ADMIN, quit") << false << false;
        QTest::newRow("without CAP_NET_ADMIN, SIGTERM") << false << true;
        QTest::newRow("with CAP_NET_ADMIN, SIGTERM") << true << true;
    }

    void privilege()
    {
        QFETCH(bool, withNetworkAdmin);
        QFETCH(bool, bySignal);
        if (withNetworkAdmin && ::geteuid() != 0)
            QSKIP("only root has CAP_NET_ADMIN here");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (!withNetworkAdmin && setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString socketPath = folder.filePath("run/control");
        QProcess process;
        const QStringList arguments{"--socket", socketPath, "--state", folder.filePath("state")};
        if (withNetworkAdmin)
            process.start(engine, arguments);
        else
            process.start(setpriv, QStringList{"--bounding-set", "-net_admin", "--inh-caps", "-net_admin", engine} + arguments);
        QVERIFY(process.waitForStarted());

        QLocalSocket socket;
        for (int i = 0; i < 100 && socket.state() != QLocalSocket::ConnectedState; ++i) {
            socket.connectToServer(socketPath);
            if (!socket.waitForConnected(100))
                QTest::qWait(50);
        }
        QCOMPARE(socket.state(), QLocalSocket::ConnectedState);
        const QJsonObject hello = ask(socket, {{"id", 1}, {"op", "hello"}, {"protocol", 1}, {"client", "test"}, {"client_version", "1"}});
        QCOMPARE(hello.value("ok").toBool(), true);
        QCOMPARE(hello.value("state").toString(), withNetworkAdmin ? QStringLiteral("ready") : QStringLiteral("needsApproval"));
        QCOMPARE(hello.value("status").toInt(), 1);
        QVERIFY(!hello.contains("profile"));

        if (!withNetworkAdmin) {
            const QJsonObject options{{"panel_url", "http://127.0.0.1:9"}, {"device_id", "d-1"}, {"device_token", "t"}, {"profiles", ""}};
            const QJsonObject start = ask(socket, {{"id", 2}, {"op", "start"}, {"options", options}});
            QCOMPARE(start.value("ok").toBool(), false);
            QVERIFY2(start.value("error").toString().contains("setcap cap_net_admin+ep " + engine),
                     qPrintable(start.value("error").toString()));
        }
        // A start with options that are not texts is refused before anything else.
        const QJsonObject bad = ask(socket, {{"id", 3}, {"op", "start"}, {"options", QJsonObject{{"device_id", 7}}}});
        QCOMPARE(bad.value("error").toString(), QStringLiteral("option \"device_id\" must be a text"));

        if (bySignal)
            process.terminate(); // the engine's own pid: setpriv execs it
        else
            QCOMPARE(ask(socket, {{"id", 4}, {"op", "quit"}}).value("ok").toBool(), true);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!QFile::exists(socketPath));
    }
};

QTEST_GUILESS_MAIN(BrellowEngineTest)
#include "tst_brellow_engine.moc"
