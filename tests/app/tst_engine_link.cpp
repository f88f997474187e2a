#include "BuildSettings.h"
#include "CoTest.h"
#include "EngineSim.h"
#include "async/Errors.h"
#include "platform/EngineChannel.h"
#include "platform/EngineLink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>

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

    void messageToAHungEngineGivesNoReplyAfterTheBound()
    {
        EngineSim sim;
        sim.setSwitches({{"reply_delay_ms", 3000}});
        QVERIFY(sim.start());
        EngineSettings settings{engineIdentifier, EngineSim::executable(), sim.socketPath()};
        settings.messageTimeout = std::chrono::milliseconds(300);
        EngineLink link(settings);
        TestSupport::await(link.startTunnel({{QStringLiteral("panel_url"), QStringLiteral("https://panel.brellow.app")}}));
        QTRY_COMPARE(link.status(), VPNStatus::connected);

        QCOMPARE(TestSupport::await(link.sendProviderMessage("{\"cmd\":\"sign_out\"}")), std::optional<QByteArray>());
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
};

QTEST_GUILESS_MAIN(EngineLinkTest)
#include "tst_engine_link.moc"
