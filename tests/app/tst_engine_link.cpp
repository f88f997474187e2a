#include "BuildSettings.h"
#include "CoTest.h"
#include "EngineSim.h"
#include "async/Errors.h"
#include "platform/EngineChannel.h"
#include "platform/EngineLauncher.h"
#include "platform/EngineLink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString engineIdentifier = QString::fromUtf8(BuildSettings::engineIdentifier);

// A plain client of the control socket, reading whole lines.
class RawClient
{
public:
    explicit RawClient(const QString &path) { m_socket.connectToServer(path); }
    bool isConnected() { return m_socket.state() == QLocalSocket::ConnectedState || m_socket.waitForConnected(2000); }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next line, or nothing when none arrives within 5 s.
    std::optional<QByteArray> line()
    {
        const QDeadlineTimer deadline(5000);
        while (!m_buffer.contains('\n')) {
            if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                return std::nullopt;
            m_buffer.append(m_socket.readAll());
        }
        const qsizetype newline = m_buffer.indexOf('\n');
        const QByteArray result = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        return result;
    }
    QJsonObject answer() { return QJsonDocument::fromJson(line().value_or(QByteArray())).object(); }
    // True when the engine closes the connection within 5 s.
    bool closedByPeer()
    {
        const QDeadlineTimer deadline(5000);
        while (m_socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
            m_socket.waitForDisconnected(50);
        return m_socket.state() == QLocalSocket::UnconnectedState;
    }

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
};

// Connects as user `uid` from a forked child and gives everything the engine wrote back before
// it closed the connection (or "connect failed").
QByteArray exchangeAsUser(const QString &socketPath, uid_t uid, const QByteArray &request)
{
    int results[2];
    if (::pipe(results) != 0)
        return "pipe failed";
    const QByteArray path = QFile::encodeName(socketPath);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(results[0]);
        // Only system calls from here on: the parent has threads.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            [[maybe_unused]] auto n = ::write(results[1], "connect failed", 14);
            ::_exit(4);
        }
        [[maybe_unused]] auto sent = ::write(fd, request.constData(), request.size());
        char buffer[4096];
        while (true) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            [[maybe_unused]] auto copied = ::write(results[1], buffer, size_t(n));
        }
        ::_exit(0);
    }
    ::close(results[1]);
    QByteArray output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(results[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, n);
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return output;
}

// The mode bits of a file or folder, -1 when it does not exist.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// An engine-sim child of this test on `socketPath` (state in `stateDir`), ended with the test.
std::unique_ptr<QProcess> startSimProcess(const QString &socketPath, const QString &stateDir)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(EngineSim::executable());
    process->setArguments({QStringLiteral("--socket"), socketPath, QStringLiteral("--state"), stateDir,
                           QStringLiteral("--watch-pid"), QString::number(::getpid())});
    process->start();
    return process;
}

// Waits until the engine answers "hello" on `socketPath`, or its process ends.
bool answersHello(const QString &socketPath, QProcess &process)
{
    return QTest::qWaitFor(
        [&] {
            if (process.state() == QProcess::NotRunning)
                return true;
            RawClient client(socketPath);
            if (!client.isConnected())
                return false;
            client.write("{\"id\":1,\"op\":\"hello\"}\n");
            return client.answer().value("pid").toInteger() == process.processId();
        },
        10000)
        && process.state() != QProcess::NotRunning;
}

} // namespace

class EngineLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void engineRefusesAnotherUserAndServesItsOwn()
    {
        if (::geteuid() != 0)
            QSKIP("Connecting as another user needs root (to setuid to nobody) in this test.");
        EngineSim sim;
        QVERIFY(sim.start());
        // Open the way to the socket, so that only the engine's own check stands in between.
        for (const QString &dir : {sim.rootDir(), sim.rootDir() + QStringLiteral("/run"), sim.socketDir()})
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(sim.socketPath()).constData(), 0777) == 0);

        const QByteArray seen = exchangeAsUser(sim.socketPath(), 65534, "{\"id\":1,\"op\":\"start\",\"options\":{}}\n");
        const QJsonObject refusal = QJsonDocument::fromJson(seen.trimmed()).object();
        QCOMPARE(refusal.value("ok"), QJsonValue(false));
        QCOMPARE(refusal.value("error").toString(), QStringLiteral("refused: this engine serves only uid 0"));
        QVERIFY(sim.logText().contains(QStringLiteral("refused a client of uid 65534")));

        // Nothing of the refused request reached the engine, and it still serves its own user.
        QCOMPARE(sim.count(QStringLiteral("start")), 0);
        QCOMPARE(sim.request({{"op", "hello"}}).value("ok"), QJsonValue(true));
    }

    void engineBoundsAndChecksEveryLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("closes");
        // The engine's documented bound for a request line: 1 MiB.
        const QByteArray overBound = QByteArray(1024 * 1024 + 1, 'x');
        QTest::newRow("over the bound, no newline yet") << overBound << "request line exceeds 1048576 bytes" << true;
        QTest::newRow("over the bound, whole line") << overBound + '\n' << "request line exceeds 1048576 bytes" << true;
        QTest::newRow("not JSON") << QByteArray("hello?\n") << "the request is not a JSON object" << false;
        QTest::newRow("JSON but not an object") << QByteArray("[1,2]\n") << "the request is not a JSON object" << false;
        QTest::newRow("no op") << QByteArray("{\"id\":7}\n") << "the request names no \"op\"" << false;
        QTest::newRow("unknown op") << QByteArray("{\"id\":7,\"op\":\"dance\"}\n") << "unknown request \"dance\"" << false;
        QTest::newRow("start options not texts")
            << QByteArray("{\"id\":7,\"op\":\"start\",\"options\":{\"device_token\":5}}\n") << "option \"device_token\" must be a text" << false;
    }

    void engineBoundsAndChecksEveryLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(bool, closes);
        EngineSim sim;
        QVERIFY(sim.start());
        RawClient bystander(sim.socketPath());
        QVERIFY(bystander.isConnected());
        RawClient offender(sim.socketPath());
        QVERIFY(offender.isConnected());

        offender.write(bytes);
        const QJsonObject answer = offender.answer();
        QCOMPARE(answer.value("ok"), QJsonValue(false));
        QCOMPARE(answer.value("error").toString(), error);
        if (closes) {
            QVERIFY(offender.closedByPeer());
        } else {
            // The same connection goes on being served.
            offender.write("{\"id\":8,\"op\":\"hello\"}\n");
            QCOMPARE(offender.answer().value("id"), QJsonValue(8));
        }
        bystander.write("{\"id\":9,\"op\":\"hello\"}\n");
        const QJsonObject hello = bystander.answer();
        QCOMPARE(hello.value("id"), QJsonValue(9));
        QCOMPARE(hello.value("ok"), QJsonValue(true));
    }

    void linkDropsAnEngineThatBreaksTheProtocol_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("line that is not JSON") << "status: connected\n" << 1 << true;
        QTest::newRow("endless line") << "x" << int(EngineChannel::maxLineSize + 1) << true;
        QTest::newRow("status out of range is ignored") << "{\"event\":\"status\",\"status\":9}\n" << 1 << false;
        QTest::newRow("unknown event is ignored") << "{\"event\":\"weather\",\"sky\":\"clear\"}\n" << 1 << false;
        QTest::newRow("answer to no request is ignored") << "{\"id\":123456,\"ok\":true}\n" << 1 << false;
    }

    void linkDropsAnEngineThatBreaksTheProtocol()
    {
        QFETCH(QString, raw);
        QFETCH(int, repeat);
        QFETCH(bool, dropped);
        EngineSim sim;
        QVERIFY(sim.start());
        EngineLink link({engineIdentifier, EngineSim::executable(), sim.socketPath()});
        TestSupport::await(link.attach());
        QVERIFY(link.hello());
        QCOMPARE(link.status(), VPNStatus::disconnected);

        QVERIFY(sim.control({{"raw", raw}, {"raw_repeat", repeat}}));
        if (dropped) {
            QTRY_VERIFY(!link.channel()->isConnected());
            QVERIFY(!link.channel()->problem().isEmpty());
            QCOMPARE(link.status(), VPNStatus::disconnected);
            QVERIFY(!link.hello());
            // The engine itself is fine: the link reconnects to it.
            QTRY_VERIFY_WITH_TIMEOUT(link.hello().has_value(), 5000);
        } else {
            QTest::qWait(200);
            QVERIFY(link.channel()->isConnected());
            QCOMPARE(link.status(), VPNStatus::disconnected);
        }
    }

    void messageToAHungEngineGivesNoReplyAfterTheBound_data()
    {
        QTest::addColumn<QJsonObject>("switches");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("every reply late") << QJsonObject{{"reply_delay_ms", 3000}} << QByteArray("{\"cmd\":\"sign_out\"}");
        QTest::newRow("status replies late") << QJsonObject{{"status_reply_delay_ms", 3000}} << QByteArray("{\"cmd\":\"status\"}");
    }

    void messageToAHungEngineGivesNoReplyAfterTheBound()
    {
        QFETCH(QJsonObject, switches);
        QFETCH(QByteArray, message);
        EngineSim sim;
        sim.setSwitches(switches);
        QVERIFY(sim.start());
        EngineSettings settings{engineIdentifier, EngineSim::executable(), sim.socketPath()};
        settings.messageTimeout = std::chrono::milliseconds(300);
        EngineLink link(settings);
        TestSupport::await(link.startTunnel({{QStringLiteral("panel_url"), QStringLiteral("https://panel.brellow.app")}}));
        QTRY_COMPARE(link.status(), VPNStatus::connected);

        QCOMPARE(TestSupport::await(link.sendProviderMessage(message)), std::optional<QByteArray>());
        // A slow engine is not a broken one: the connection stays, and the late answer is dropped.
        QVERIFY(link.channel()->isConnected());
        QCOMPARE(link.status(), VPNStatus::connected);
        QTest::qWait(3000);
        QVERIFY(link.channel()->isConnected());
    }

    void linkTalksOnlyThroughAPrivateFolder()
    {
        EngineSim sim;
        QVERIFY(sim.start());
        const int hellos = sim.count(QStringLiteral("hello"));
        QVERIFY(::chmod(QFile::encodeName(sim.socketDir()).constData(), 0777) == 0);

        EngineLink link({engineIdentifier, EngineSim::executable(), sim.socketPath()});
        const EngineLink::Greeting greeting = TestSupport::await(link.greet());
        QVERIFY(!greeting.hello);
        QVERIFY2(greeting.problem.contains(QStringLiteral("is not private")), qPrintable(greeting.problem));
        QCOMPARE(sim.count(QStringLiteral("hello")), hellos);

        QVERIFY(::chmod(QFile::encodeName(sim.socketDir()).constData(), 0700) == 0);
        QVERIFY(TestSupport::await(link.greet()).hello);
    }

    void missingEngineIsAClearFailure_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("not installed") << false;
        QTest::newRow("not executable") << true;
    }

    void missingEngineIsAClearFailure()
    {
        QFETCH(bool, exists);
        EngineSim sim;
        const QString path = sim.rootDir() + QStringLiteral("/engine");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
        EngineLink link({engineIdentifier, path, sim.socketPath()});
        QString text;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await link.ensureRunning();
            } catch (const AppError &error) {
                text = error.description();
            }
        };
        TestSupport::await(run());
        QCOMPARE(text, exists ? QStringLiteral("The tunnel engine at %1 is not an executable file.").arg(path)
                              : QStringLiteral("The tunnel engine is not installed at %1.").arg(path));
    }

    void linkGreetsAgainUntilTheEngineAnswers_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("problem");
        QTest::newRow("engine paused") << "pause" << "The tunnel engine did not answer the greeting.";
        QTest::newRow("greeting answered late") << "slow hello" << "The tunnel engine did not answer the greeting.";
        QTest::newRow("greeting refused") << "refuse hello" << "The tunnel engine did not answer the greeting as expected.";
    }

    void linkGreetsAgainUntilTheEngineAnswers()
    {
        QFETCH(QString, fault);
        QFETCH(QString, problem);
        EngineSim sim;
        QVERIFY(sim.start());
        // A tunnel that runs, so that the status the link ends with is the engine's own.
        QCOMPARE(sim.request({{"op", "start"}, {"options", QJsonObject{{"panel_url", "https://panel.brellow.app"}}}}).value("ok"),
                 QJsonValue(true));
        QTRY_COMPARE(sim.request({{"op", "sim"}}).value("status").toInt(), int(VPNStatus::connected));
        const qint64 pid = sim.request({{"op", "sim"}}).value("pid").toInteger();
        QVERIFY(pid > 0);

        bool paused = false;
        const auto resume = qScopeGuard([&] {
            if (paused)
                ::kill(pid_t(pid), SIGCONT);
        });
        if (fault == u"pause")
            paused = ::kill(pid_t(pid), SIGSTOP) == 0;
        else if (fault == u"slow hello")
            QVERIFY(sim.control({{"set", QJsonObject{{"hello_delay_ms", 2000}}}}));
        else
            QVERIFY(sim.control({{"set", QJsonObject{{"refuse_hello", "not now"}}}}));

        EngineSettings settings{engineIdentifier, EngineSim::executable(), sim.socketPath()};
        settings.greetingTimeout = std::chrono::milliseconds(300);
        EngineLink link(settings);
        const EngineLink::Greeting greeting = TestSupport::await(link.greet());
        QVERIFY(!greeting.hello);
        QCOMPARE(greeting.problem, problem);
        QCOMPARE(link.status(), VPNStatus::disconnected);
        QTest::qWait(700); // a few attempts meet the same engine
        QVERIFY(!link.hello());

        // The engine answers again: the link finds it by itself, nobody asks it to.
        if (paused)
            paused = ::kill(pid_t(pid), SIGCONT) != 0;
        else
            QVERIFY(sim.control({{"set", QJsonObject{{"hello_delay_ms", 0}, {"refuse_hello", QJsonValue()}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(link.status(), VPNStatus::connected, 10000);
        QVERIFY(link.hello());
        QCOMPARE(link.hello()->pid, pid);
    }

    void answersAreMatchedByWholeIdsOnly_data()
    {
        QTest::addColumn<QByteArray>("forgedId");
        // The link's first request on a connection has id 1.
        QTest::newRow("fraction") << QByteArray("1.5");
        QTest::newRow("beyond 64 bits") << QByteArray("1e300");
        QTest::newRow("text") << QByteArray("\"1\"");
    }

    void answersAreMatchedByWholeIdsOnly()
    {
        QFETCH(QByteArray, forgedId);
        EngineSim sim;
        QVERIFY(sim.start());
        QVERIFY(sim.control({{"set", QJsonObject{{"hello_delay_ms", 1000}}}}));
        EngineChannel channel(sim.socketPath());
        QVERIFY(TestSupport::await(channel.open()));

        auto hello = channel.request(QStringLiteral("hello"), {}, std::chrono::seconds(5));
        // While the real answer is delayed, the engine writes one with an id that is not ours.
        QVERIFY(sim.control({{"raw", QString::fromLatin1("{\"forged\":true,\"id\":" + forgedId + ",\"ok\":true}\n")}}));
        const std::optional<QJsonObject> answer = TestSupport::await(std::move(hello));
        QVERIFY(answer);
        QVERIFY2(!answer->contains("forged"), QJsonDocument(*answer).toJson().constData());
        QCOMPARE(answer->value("id"), QJsonValue(1));
        QCOMPARE(answer->value("protocol"), QJsonValue(1));
        QVERIFY(channel.isConnected());
    }

    void engineVersionsFollowOneRule_data()
    {
        QTest::addColumn<QJsonValue>("shortVersion");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QJsonValue("1.0.0") << true;
        QTest::newRow("letters and signs") << QJsonValue("2.1-rc.1+build") << true;
        QTest::newRow("64 characters") << QJsonValue(QString(64, u'7')) << true;
        QTest::newRow("65 characters") << QJsonValue(QString(65, u'7')) << false;
        QTest::newRow("space inside") << QJsonValue("1.0 beta") << false;
        QTest::newRow("control character") << QJsonValue("1.0\u0007") << false;
        QTest::newRow("empty") << QJsonValue("") << false;
        QTest::newRow("a number") << QJsonValue(1) << false;
    }

    void engineVersionsFollowOneRule()
    {
        QFETCH(QJsonValue, shortVersion);
        QFETCH(bool, accepted);
        const QJsonObject versions{{"short_version", shortVersion}, {"bundle_version", "7"}};

        // What the bundled engine says of itself...
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("engine"));
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat <<'END'\n" + QJsonDocument(versions).toJson(QJsonDocument::Compact) + "\nEND\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        std::optional<ExtensionVersion> offered;
        QString failure;
        auto query = [&]() -> QCoro::Task<void> {
            try {
                offered = co_await EngineLauncher::queryVersion(path);
            } catch (const AppError &error) {
                failure = error.description();
            }
        };
        TestSupport::await(query());
        // ...and what an engine says in its greeting are held to the same rule.
        QJsonObject answer = versions;
        answer.insert("ok", true);
        answer.insert("protocol", 1);
        answer.insert("state", "ready");
        answer.insert("status", 1);
        const auto hello = EngineHello::fromAnswer(answer, nullptr);

        QCOMPARE(offered.has_value(), accepted);
        QCOMPARE(hello.has_value(), accepted);
        if (accepted) {
            QCOMPARE(*offered, (ExtensionVersion{shortVersion.toString(), QStringLiteral("7")}));
            QCOMPARE(hello->version, *offered);
        } else {
            QCOMPARE(failure, QStringLiteral("The tunnel engine at %1 did not report its version.").arg(path));
        }
    }

    void engineSimUsesOnlyPrivateFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");      // -1: the folder does not exist yet
        QTest::addColumn<int>("modeAfter"); // -1: the engine refuses to run
        QTest::newRow("socket folder created") << "socket" << -1 << 0700;
        QTest::newRow("own socket folder kept as it is") << "socket" << 0755 << 0755;
        QTest::newRow("socket folder others may write") << "socket" << 0777 << -1;
        QTest::newRow("shared sticky socket folder") << "socket" << 01777 << -1;
        QTest::newRow("state folder created") << "state" << -1 << 0700;
        QTest::newRow("own state folder kept as it is") << "state" << 0750 << 0750;
        QTest::newRow("state folder its group may write") << "state" << 0770 << -1;
    }

    void engineSimUsesOnlyPrivateFolders()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(int, modeAfter);
        EngineSim sim;
        const QString tested = sim.rootDir() + QStringLiteral("/tested/folder");
        QVERIFY(QDir().mkpath(QFileInfo(tested).absolutePath()));
        if (mode >= 0) {
            QVERIFY(QDir().mkdir(tested));
            QVERIFY(::chmod(QFile::encodeName(tested).constData(), mode_t(mode)) == 0);
        }
        const bool socket = folder == u"socket";
        const QString socketPath = socket ? tested + QStringLiteral("/control") : sim.socketPath();
        const auto engine = startSimProcess(socketPath, socket ? sim.stateDir() : tested);
        const auto end = qScopeGuard([&] {
            engine->terminate();
            engine->waitForFinished(5000);
        });

        if (modeAfter < 0) {
            QVERIFY(engine->waitForFinished(10000));
            QVERIFY(engine->exitCode() != 0);
            const QString said = QString::fromUtf8(engine->readAllStandardError());
            QVERIFY2(said.contains(QStringLiteral("engine-sim: the folder %1 may be written by other users").arg(tested)), qPrintable(said));
            QVERIFY(!QFileInfo::exists(socketPath));
            QCOMPARE(modeOf(tested), mode);
        } else {
            QVERIFY2(answersHello(socketPath, *engine), engine->readAllStandardError().constData());
            QCOMPARE(modeOf(tested), modeAfter);
        }
    }

    void secondEngineOnOnePathExits_data()
    {
        QTest::addColumn<bool>("atOnce");
        // The end a race of two starts came to: the socket of the running engine removed by one
        // that found no engine answering.
        QTest::newRow("socket taken from a running engine") << false;
        QTest::newRow("two started at once") << true;
    }

    void secondEngineOnOnePathExits()
    {
        QFETCH(bool, atOnce);
        EngineSim sim;
        std::unique_ptr<QProcess> first = startSimProcess(sim.socketPath(), sim.stateDir());
        std::unique_ptr<QProcess> second;
        if (atOnce) {
            second = startSimProcess(sim.socketPath(), sim.stateDir());
        } else {
            QVERIFY(answersHello(sim.socketPath(), *first));
            QVERIFY(QFile::remove(sim.socketPath()));
            second = startSimProcess(sim.socketPath(), sim.stateDir());
        }
        const auto end = qScopeGuard([&] {
            for (QProcess *engine : {first.get(), second.get()}) {
                engine->terminate();
                engine->waitForFinished(5000);
            }
        });

        // Exactly one ends, at once, saying why; the other goes on (serving the socket, when
        // nobody took it away).
        QVERIFY(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning; }, 10000));
        QProcess *loser = first->state() == QProcess::NotRunning ? first.get() : second.get();
        QProcess *winner = loser == first.get() ? second.get() : first.get();
        if (!atOnce)
            QCOMPARE(loser, second.get());
        QCOMPARE(loser->exitCode(), 3);
        QCOMPARE(QString::fromUtf8(loser->readAllStandardError()),
                 QStringLiteral("engine-sim: another engine already serves %1\n").arg(sim.socketPath()));
        if (atOnce)
            QVERIFY(answersHello(sim.socketPath(), *winner));
        QTest::qWait(300);
        QCOMPARE(winner->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(EngineLinkTest)
#include "tst_engine_link.moc"
