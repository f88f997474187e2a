/*
 * Starts a TunnelController against a simulated engine, passes it three secrets over the socket,
 * and then searches the other places where they could show up. The environment has to be set
 * before the controller is built, because that is where it finds the engine and socket. The
 * searches run once the controller is gone but while the engine process is still alive, since its
 * /proc entries are read. The test first proves that the secrets arrived, so their absence
 * elsewhere means something.
 */
#include "EngineSim.h"
#include "LogCapture.h"
#include "CoTest.h"
#include "tunnel/EngineMessage.h"
#include "tunnel/TunnelController.h"
#include "tunnel/TunnelOptions.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray deviceToken = "dt-5f1c0de-never-leaves-the-socket";
const QByteArray authKey = "ak-77b2e9-only-for-the-engine";
const QByteArray newToken = "dt-second-9a9a-also-secret";

// Reads each file below the folder whole and looks for raw bytes. A file holding two of the
// secrets is listed twice, and an empty list means no match was found.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &secrets)
{
    QStringList found;
    // QDir::Files alone leaves out dot files, so Hidden is needed to search those too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray contents = file.readAll();
        for (const QByteArray &secret : secrets) {
            if (contents.contains(secret))
                found.append(file.fileName());
        }
    }
    return found;
}

// Gives an empty array when the file cannot be opened, so callers must rule out emptiness before
// they read anything into a missing string.
QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TunnelSecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void secretsTravelOnlyOverTheSocket()
    {
        EngineSim sim;
        QTemporaryDir config;
        // The controller as the application builds it: settings from the environment.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("BRELLOW_ENGINE_PATH", QFile::encodeName(EngineSim::executable()));
        qputenv("BRELLOW_ENGINE_SOCKET", QFile::encodeName(sim.socketPath()));
        sim.exportEnvironment();
        LogCapture log;

        Account account;
        account.id = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a");
        account.panelURL = QStringLiteral("https://panel.brellow.app");
        account.deviceID = QStringLiteral("device-a");
        account.deviceToken = QString::fromLatin1(deviceToken);
        account.created = QDateTime::currentDateTimeUtc();
        account.ownState = false;

        {
            // The inner block destroys the controller before the checks, so whatever its
            // destructor writes or logs is searched as well.
            TunnelController controller;
            TestSupport::await(controller.loadConfiguration());
            const StartOptions options = TunnelOptions::firstStart(account, {account}, QStringLiteral("https://coord.example"),
                                                                   QString::fromLatin1(authKey), QStringLiteral("desk"));
            TestSupport::await(controller.start(options));
            QTRY_COMPARE(controller.status(), VPNStatus::connected);
            // The token message is expected to bring a false result and the status message a true
            // one. Awaiting both makes sure the exchange is over before the received messages are
            // read.
            QVERIFY(!TestSupport::await(controller.send(EngineMessage::token(account.panelURL, account.deviceID,
                                                                              QString::fromLatin1(newToken)))));
            QVERIFY(TestSupport::await(controller.send(EngineMessage::status())));
        }

        const QList<QByteArray> secrets{deviceToken, authKey, newToken};
        // The first-start options did reach the engine...
        const QJsonObject start = sim.received().value("starts").toArray().first().toObject();
        // If the controller dropped the key, every search below would still pass; these
        // comparisons rule that out.
        QCOMPARE(start.value("auth_key").toString().toLatin1(), authKey);
        QCOMPARE(start.value("device_token").toString().toLatin1(), deviceToken);
        QCOMPARE(start.value("coordinator_url").toString(), QStringLiteral("https://coord.example"));
        QCOMPARE(sim.received().value("messages").toArray().first().toObject().value("device_token").toString().toLatin1(), newToken);

        // ...but only over the socket: not in the engine's arguments or environment,
        const QList<qint64> pids = sim.runningPids();
        // The /proc checks look at the first pid, so there must be exactly one engine.
        QCOMPARE(pids.size(), 1);
        const QByteArray cmdline = procFile(pids.first(), "cmdline");
        const QByteArray environ = procFile(pids.first(), "environ");
        QVERIFY(!environ.isEmpty());
        // Arguments in cmdline end in a zero byte: "prog\0--socket\0/path\0" splits into prog,
        // --socket, /path and an empty piece, and mid(1, 2) takes the middle two. This also proves
        // that cmdline was readable.
        QCOMPARE(cmdline.split('\0').mid(1, 2), (QList<QByteArray>{"--socket", QFile::encodeName(sim.socketPath())}));
        for (const QByteArray &secret : secrets) {
            QVERIFY(!cmdline.contains(secret));
            QVERIFY(!environ.contains(secret));
        }
        // not in any file the application wrote (it did write its configuration),
        QVERIFY(QFile::exists(config.path() + QStringLiteral("/brellow/tunnel-configurations.json")));
        QCOMPARE(filesHolding(config.path(), secrets), QStringList());
        // and in no log line, the application's or the engine's.
        QVERIFY(!sim.logText().isEmpty());
        for (const QByteArray &secret : secrets) {
            QCOMPARE(log.lines.filter(QString::fromLatin1(secret)), QStringList());
            QVERIFY(!sim.logText().contains(QString::fromLatin1(secret)));
        }

        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("BRELLOW_ENGINE_PATH");
        qunsetenv("BRELLOW_ENGINE_SOCKET");
    }
};

QTEST_GUILESS_MAIN(TunnelSecretsTest)
#include "tst_tunnel_secrets.moc"
