// brellow-engine as a process: its version line, and the privilege it needs. Without
// CAP_NET_ADMIN (dropped from its bounding set with setpriv) it greets with "needsApproval" and
// refuses starts with the sentence that says how to grant it; with it, it is ready. "quit" and
// SIGTERM both end it cleanly, its socket removed. It carries
// traffic in scripts/mesh (the ctest "mesh").
#include "RootOnlyFolder.h"
#include "EngineGrant.h"

#include <QFile>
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
            QVERIFY2(start.value("error").toString()
                         == u"Allow Brellow's tunnel engine to manage the network: click Allow and enter an administrator's password.",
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

    // A grant to the engine's file cannot reach the running process (file capabilities apply
    // when a program starts): the engine notices the change and ends, so that Brellow starts it
    // again with the privilege; the successor is ready and stays.
    void endsOnceItsFileIsGranted()
    {
        if (::geteuid() != 0)
            QSKIP("granting a file capability needs root");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        // A copy of the engine in a folder only root can write, as the grant requires.
        QTemporaryDir install(rootOnlyFolderTemplate(QStringLiteral("engine-grant")));
        QVERIFY(install.isValid());
        const QString copy = install.filePath("brellow-engine");
        QVERIFY(QFile::copy(engine, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QTemporaryDir folder;
        const QString socketPath = folder.filePath("run/control");
        const QStringList arguments{"--bounding-set", "-net_admin", "--inh-caps", "-net_admin", copy, "--socket", socketPath,
                                    "--state", folder.filePath("state")};
        const auto greet = [&socketPath](QLocalSocket &socket) {
            for (int i = 0; i < 100 && socket.state() != QLocalSocket::ConnectedState; ++i) {
                socket.connectToServer(socketPath);
                if (!socket.waitForConnected(100))
                    QTest::qWait(50);
            }
            return ask(socket, {{"id", 1}, {"op", "hello"}, {"protocol", 1}, {"client", "test"}, {"client_version", "1"}});
        };

        QProcess first;
        first.start(setpriv, arguments);
        QVERIFY(first.waitForStarted());
        QLocalSocket socket;
        QCOMPARE(greet(socket).value("state").toString(), QStringLiteral("needsApproval"));
        QVERIFY(!first.waitForFinished(500));

        const EngineGrant::Result grant = EngineGrant::grant(copy.toStdString(), copy.toStdString());
        if (!grant.granted && grant.text.find("Operation not supported") != std::string::npos)
            QSKIP("the build tree's file system keeps no file capabilities");
        QVERIFY2(grant.granted, grant.text.c_str());
        // It looks every 2 s; a greeting makes it look at once.
        ask(socket, {{"id", 2}, {"op", "hello"}, {"protocol", 1}, {"client", "test"}, {"client_version", "1"}});
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(socketPath));
        QFile log(folder.filePath("state/engine.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("was given the privilege to manage the network"));

        // The successor, started as Brellow starts it: its file's capability is its own now. (The
        // kernel refuses to run a file whose capability the bounding set withholds, so no
        // successor can start without it here.)
        QProcess successor;
        successor.start(copy, arguments.mid(arguments.indexOf(copy) + 1));
        QVERIFY(successor.waitForStarted());
        QLocalSocket again;
        QCOMPARE(greet(again).value("state").toString(), QStringLiteral("ready"));
        QVERIFY2(!successor.waitForFinished(4500), "the successor ended too");
        successor.terminate();
        QVERIFY(successor.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(BrellowEngineTest)
#include "tst_brellow_engine.moc"
