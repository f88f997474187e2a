// The secret audit: after a whole life of two Networks in the brellow executable (sign-in with
// the loopback proof fetched as the Panel's page would, connect, status, a second sign-in, a
// switch, sign-out of both, quit), every file the application, the engine and the keyring could
// have written to and everything they printed is searched for the secrets that went by: device
// tokens, auth keys, device codes and loopback nonces. A secret may sit only in the keyring
// (encrypted by gnome-keyring) and in the engine's own state files, which must be 0600.
#include "EngineSim.h"
#include "PanelSim.h"

#include "BuildSettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString serviceName() { return QString::fromLatin1(BuildSettings::bundleIdentifier); }
QString objectPath() { return QStringLiteral("/app/brellow/Brellow"); }

QVariant stateProperty(const QString &name)
{
    QDBusInterface properties(serviceName(), objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), QStringLiteral("app.brellow.Brellow.State"), name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

QDBusMessage action(const QString &name, const QVariantList &parameters = {})
{
    QDBusInterface app(serviceName(), objectPath(), QStringLiteral("org.freedesktop.Application"));
    QVariantList wrapped;
    for (const QVariant &parameter : parameters)
        wrapped << QVariant::fromValue(QDBusVariant(parameter));
    return app.call(QStringLiteral("ActivateAction"), name, wrapped, QVariantMap());
}

bool waitForName(bool present)
{
    return QTest::qWaitFor([&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value() == present; },
                           15000);
}

// The ids of the Accounts in the order of the state's "Accounts" (av of a{sv}).
QStringList accountIDs()
{
    QDBusInterface properties(serviceName(), objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), QStringLiteral("app.brellow.Brellow.State"),
                                                           QStringLiteral("Accounts"));
    if (!reply.isValid())
        return {};
    const QDBusArgument list = reply.value().variant().value<QDBusArgument>();
    QStringList ids;
    list.beginArray();
    while (!list.atEnd()) {
        QDBusVariant item;
        list >> item;
        ids << qdbus_cast<QVariantMap>(item.variant()).value(QStringLiteral("id")).toString();
    }
    list.endArray();
    return ids;
}

// Everything the state interface carries now, as gdbus prints it.
QByteArray busState()
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), serviceName(),
                                          QStringLiteral("--object-path"), objectPath(), QStringLiteral("--method"),
                                          QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), QStringLiteral("app.brellow.Brellow.State")});
    if (!gdbus.waitForFinished(10000))
        gdbus.kill();
    return gdbus.readAllStandardOutput();
}

// The nonce of the sign-in's loopback proof, fetched as the Panel's verification page does.
QString fetchNonce(qint64 port, const QString &origin)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET /brellow/sign-in-proof HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nOrigin: " + origin.toUtf8() + "\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 200 ") || end < 0)
        return {};
    return QJsonDocument::fromJson(answer.mid(end + 4)).object().value(QStringLiteral("nonce")).toString();
}

struct Finding
{
    QString where;
    QString what;
};

} // namespace

class SecretAuditTest : public QObject
{
    Q_OBJECT

private:
    // Every secret is looked for as written and in the encodings a careless write would use.
    static QList<QByteArray> forms(const QString &secret)
    {
        const QByteArray utf8 = secret.toUtf8();
        return {utf8, utf8.toBase64(QByteArray::OmitTrailingEquals), utf8.toPercentEncoding()};
    }

    // The files below `root` that hold one of `secrets`, except the engine's 0600 state files.
    static QList<Finding> search(const QString &root, const QMap<QString, QString> &secrets, const QString &engineState)
    {
        QList<Finding> findings;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.size() > 64 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue; // sockets and other special files do not open
            const QByteArray contents = file.readAll();
            const bool engineOwn = path.startsWith(engineState + u'/') && !path.endsWith(QStringLiteral(".log"))
                                   && file.permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ReadUser | QFileDevice::WriteUser);
            for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret) {
                for (const QByteArray &form : forms(secret.value())) {
                    if (contents.contains(form) && !engineOwn) {
                        findings.append({path, secret.key()});
                        break;
                    }
                }
            }
        }
        return findings;
    }

    static QList<Finding> searchText(const QString &where, const QByteArray &text, const QMap<QString, QString> &secrets)
    {
        QList<Finding> findings;
        for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret) {
            for (const QByteArray &form : forms(secret.value())) {
                if (text.contains(form)) {
                    findings.append({where, secret.key()});
                    break;
                }
            }
        }
        return findings;
    }

    // One sign-in through the bus: the page's proof fetch, approval, and the new Account active
    // and connected. Records its device code and nonce in `secrets`.
    static bool signIn(PanelSim &panel, int number, QMap<QString, QString> &secrets, QByteArray &bus)
    {
        // Refused while the application is still starting (its Accounts not listed yet).
        QDBusMessage reply;
        if (!QTest::qWaitFor([&] { return (reply = action(QStringLiteral("add-network"))).type() == QDBusMessage::ReplyMessage; }, 15000))
            return qWarning("add-network refused: %s", qPrintable(reply.errorMessage())), false;
        if (!QTest::qWaitFor([] { return stateProperty(QStringLiteral("SignIn")).toString() == u"showingCode"; }, 15000))
            return qWarning("no code shown: %s", busState().constData()), false;
        const QString userCode = stateProperty(QStringLiteral("UserCode")).toString();
        const auto record = panel.signIn(userCode);
        if (!record)
            return qWarning("panel-sim has no sign-in %s", qPrintable(userCode)), false;
        secrets.insert(QStringLiteral("device code %1").arg(number), record->value(QStringLiteral("device_code")).toString());
        const QString nonce = fetchNonce(record->value(QStringLiteral("loopback_port")).toInteger(),
                                         panel.pageURL().toString(QUrl::StripTrailingSlash));
        secrets.insert(QStringLiteral("nonce %1").arg(number), nonce);
        bus += busState();
        if (!panel.approve(userCode))
            return qWarning("approval of %s refused", qPrintable(userCode)), false;
        const bool done = QTest::qWaitFor([&] { return accountIDs().size() == number
                                                      && stateProperty(QStringLiteral("Connected")).toBool()
                                                      && !stateProperty(QStringLiteral("Address")).toString().isEmpty(); },
                                          30000);
        if (!done)
            qWarning("sign-in %d did not end connected: accounts %s, state %s", number, qPrintable(accountIDs().join(u',')),
                     busState().constData());
        return done;
    }

private slots:
    void noSecretOutsideTheKeyringAndTheEnginesPrivateState()
    {
        QTemporaryDir home;
        QTemporaryDir temp;
        EngineSim sim;
        PanelSim panel;
        QVERIFY(home.isValid() && temp.isValid() && sim.isValid());
        QVERIFY2(panel.start(), qPrintable(panel.errorString()));
        QVERIFY(panel.configure(1, 600));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), EngineSim::executable());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SOCKET"), sim.socketPath());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SIM_STATE"), sim.stateDir());
        env.insert(QStringLiteral("BRELLOW_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        env.insert(QStringLiteral("BRELLOW_PANEL_URL"), panel.baseURL().toString());
        env.insert(QStringLiteral("BRELLOW_EXTRA_PANELS"), panel.baseURL().toString());
        // Everything the application logs, debug included.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        QVERIFY(waitForName(false));

        // Its output goes to a file (a pipe nobody reads would fill and stop it).
        QTemporaryDir captured;
        QVERIFY(captured.isValid());
        const QString outputPath = captured.filePath(QStringLiteral("brellow.out"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setStandardOutputFile(outputPath);
        app.start(QStringLiteral(BRELLOW_BINARY_DIR "/LarkspanApp/brellow"), {});
        const auto cleanup = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                action(QStringLiteral("quit"));
                if (!app.waitForFinished(10000))
                    app.kill();
            }
            sim.stopAll();
        });
        QVERIFY(waitForName(true));

        QMap<QString, QString> secrets;
        QByteArray bus;
        // Every credential the engine was started with (the running engine's record: collected
        // after every step, as a new engine process starts a new one).
        const auto collectCredentials = [&] {
            for (const QJsonValue &start : sim.received().value(QStringLiteral("starts")).toArray()) {
                const QJsonObject options = start.toObject();
                for (const char *key : {"device_token", "auth_key"}) {
                    const QString value = options.value(QLatin1String(key)).toString();
                    if (!value.isEmpty() && !secrets.values().contains(value))
                        secrets.insert(QStringLiteral("%1 %2").arg(QLatin1String(key)).arg(secrets.size()), value);
                }
            }
        };
        QVERIFY(signIn(panel, 1, secrets, bus));
        collectCredentials();
        const QString firstID = stateProperty(QStringLiteral("ActiveID")).toString();
        bus += busState();

        QVERIFY(signIn(panel, 2, secrets, bus));
        collectCredentials();
        // The new Network becomes the active one.
        QVERIFY(QTest::qWaitFor([&] { const QString active = stateProperty(QStringLiteral("ActiveID")).toString();
                                      return !active.isEmpty() && active != firstID && stateProperty(QStringLiteral("Connected")).toBool(); },
                                30000));
        bus += busState();

        // Back to the first Network, then off and on again.
        const qsizetype position = accountIDs().indexOf(firstID);
        QVERIFY(position >= 0);
        QCOMPARE(action(QStringLiteral("switch"), {int(position + 1)}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([&] { return stateProperty(QStringLiteral("ActiveID")).toString() == firstID
                                             && stateProperty(QStringLiteral("Connected")).toBool(); },
                                30000));
        QCOMPARE(action(QStringLiteral("disconnect")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([] { return !stateProperty(QStringLiteral("Connected")).toBool(); }, 15000));
        QCOMPARE(action(QStringLiteral("connect")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([] { return stateProperty(QStringLiteral("Connected")).toBool(); }, 15000));
        bus += busState();

        collectCredentials();

        // Sign out of both, then quit.
        for (int remaining : {1, 0}) {
            QCOMPARE(action(QStringLiteral("sign-out")).type(), QDBusMessage::ReplyMessage);
            QVERIFY(QTest::qWaitFor([&] { return accountIDs().size() == remaining
                                                 && !stateProperty(QStringLiteral("Busy")).toBool(); },
                                    30000));
            bus += busState();
        }
        action(QStringLiteral("quit"));
        QVERIFY(app.waitForFinished(15000));
        QVERIFY(waitForName(false));
        QVERIFY(sim.stopAll());

        // Two of each kind at least, all distinct and long enough that a match means something.
        for (const QString &kind : {QStringLiteral("device code"), QStringLiteral("nonce"), QStringLiteral("device_token"),
                                    QStringLiteral("auth_key")}) {
            int found = 0;
            for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret)
                found += secret.key().startsWith(kind) ? 1 : 0;
            QVERIFY2(found >= 2, qPrintable(kind));
        }
        for (const QString &secret : secrets)
            QVERIFY2(secret.size() >= 16, qPrintable(secret));
        QCOMPARE(QSet<QString>(secrets.cbegin(), secrets.cend()).size(), secrets.size());

        // The places: the application's home, temporary and XDG folders (this test's own and
        // those of the run, where the keyring keeps its files), the engine's socket and state
        // folders, and everything printed or shown on the bus.
        QStringList roots{home.path(), temp.path(), sim.rootDir()};
        for (const char *variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const QString path = qEnvironmentVariable(variable);
            if (!path.isEmpty() && !roots.contains(path))
                roots << path;
        }
        QList<Finding> findings;
        int files = 0;
        for (const QString &root : roots) {
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++files;
            }
            findings += search(root, secrets, sim.stateDir());
        }
        QFile output(outputPath);
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QByteArray printed = output.readAll();
        QVERIFY(!printed.isEmpty());
        findings += searchText(QStringLiteral("the application's output"), printed, secrets);
        findings += searchText(QStringLiteral("panel-sim's output"), panel.output(), secrets);
        findings += searchText(QStringLiteral("the bus state"), bus, secrets);
        QVERIFY(files > 0);
        // The engine did keep credentials, in its private state: the search does look there.
        QVERIFY(!search(sim.stateDir(), secrets, QStringLiteral("/nowhere")).isEmpty());

        QStringList report;
        for (const Finding &finding : findings)
            report << finding.what + QStringLiteral(" in ") + finding.where;
        QVERIFY2(findings.isEmpty(), qPrintable(report.join(QStringLiteral("\n"))));
        qInfo("audit: %lld secrets, %d files under %lld folders, output and bus state: clean",
              qint64(secrets.size()), files, qint64(roots.size()));
    }
};

QTEST_GUILESS_MAIN(SecretAuditTest)
#include "tst_secret_audit.moc"
