// The loopback proof listener, driven over raw TCP sockets exactly as a browser (or anything
// else on this computer) would reach it.
#include "async/Errors.h"
#include "proof/LoopbackProof.h"

#include "CoTest.h"
#include "PanelSim.h" // awaitRethrowing

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QByteArray allowedOrigin = "https://panel.example.test";
const QByteArray localOrigin = "http://127.0.0.1:8123";

// Whole answers, written out byte for byte.
const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnot found";
const QByteArray forbidden = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 9\r\n\r\nforbidden";

QByteArray nonceAnswer(const QByteArray &origin)
{
    return "HTTP/1.1 200 OK\r\n"
           "Connection: close\r\n"
           "Access-Control-Allow-Origin: " + origin + "\r\n"
           "Cache-Control: no-store\r\n"
           "Content-Type: application/json\r\n"
           "Vary: Origin\r\n"
           "Content-Length: 76\r\n"
           "\r\n"
           "{\"nonce\":\"{nonce}\"}";
}

QByteArray preflightAnswer(const QByteArray &origin)
{
    return "HTTP/1.1 204 No Content\r\n"
           "Connection: close\r\n"
           "Access-Control-Allow-Methods: GET\r\n"
           "Access-Control-Allow-Origin: " + origin + "\r\n"
           "Access-Control-Allow-Private-Network: true\r\n"
           "Access-Control-Max-Age: 60\r\n"
           "Cache-Control: no-store\r\n"
           "Vary: Origin\r\n"
           "Content-Length: 0\r\n"
           "\r\n";
}

QByteArray useGetAnswer(const QByteArray &origin)
{
    return "HTTP/1.1 405 Method Not Allowed\r\n"
           "Connection: close\r\n"
           "Access-Control-Allow-Origin: " + origin + "\r\n"
           "Cache-Control: no-store\r\n"
           "Vary: Origin\r\n"
           "Content-Length: 7\r\n"
           "\r\n"
           "use GET";
}

QByteArray goneAnswer(const QByteArray &origin)
{
    return "HTTP/1.1 410 Gone\r\n"
           "Connection: close\r\n"
           "Access-Control-Allow-Origin: " + origin + "\r\n"
           "Cache-Control: no-store\r\n"
           "Vary: Origin\r\n"
           "Content-Length: 12\r\n"
           "\r\n"
           "already used";
}

// The request a page of `origin` sends; "{port}" is filled in per proof.
QByteArray proofRequest(const QByteArray &origin = allowedOrigin, const QByteArray &method = "GET")
{
    return method + " /brellow/sign-in-proof HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: " + origin
        + "\r\nAccept: */*\r\n\r\n";
}

QByteArray withPort(QByteArray text, qint64 port)
{
    return text.replace("{port}", QByteArray::number(port));
}

// A plain TCP client on the test's event loop: sends bytes, collects every byte of the answer
// and notes when (and whether) the listener ended the connection.
class RawClient
{
public:
    explicit RawClient(qint64 port, const QHostAddress &address = QHostAddress::LocalHost)
    {
        m_clock.start();
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] { m_connected = true; });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this](QAbstractSocket::SocketError error) {
            if (m_error == QAbstractSocket::UnknownSocketError)
                m_error = error;
            end();
        });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { end(); });
        m_socket.connectToHost(address, quint16(port));
    }

    bool waitConnected(int ms = 5000) { return QTest::qWaitFor([this] { return m_connected || m_ended; }, ms) && m_connected; }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    bool waitEnded(int ms = 5000) { return QTest::qWaitFor([this] { return m_ended; }, ms); }

    bool isConnected() const { return m_connected && !m_ended; }
    bool ended() const { return m_ended; }
    QByteArray received() const { return m_received; }
    QAbstractSocket::SocketError error() const { return m_error; }
    // Milliseconds from the connect call to the end of the connection.
    qint64 endedAfter() const { return m_endedAfter; }

private:
    void end()
    {
        if (m_ended)
            return;
        if (m_socket.isOpen())
            m_received += m_socket.readAll();
        m_ended = true;
        m_endedAfter = m_clock.elapsed();
    }

    QTcpSocket m_socket;
    QElapsedTimer m_clock;
    QByteArray m_received;
    bool m_connected = false;
    bool m_ended = false;
    qint64 m_endedAfter = -1;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
};

// Sends `request` on a new connection and returns everything the listener answered before it
// closed the connection (empty when it closed without an answer or did not close in time).
QByteArray exchange(qint64 port, const QByteArray &request)
{
    RawClient client(port);
    if (!client.waitConnected())
        return "(no connection)";
    client.send(withPort(request, port));
    if (!client.waitEnded())
        return "(still open)";
    return client.received();
}

// Idle connections held by a child process, so that only the listener's ends of them count
// against this process's file descriptors. The child makes only plain system calls.
class IdleFlood
{
public:
    struct Report
    {
        int cut = -1;      // closed or reset by the listener
        int answered = -1; // got any byte
    };

    IdleFlood(qint64 port, int count)
    {
        int toParent[2];
        int toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            // Keep nothing of the parent's (its listening socket least of all).
            for (int fd = 3; fd < 4096; ++fd) {
                if (fd != toParent[1] && fd != toChild[0])
                    ::close(fd);
            }
            hold(port, std::min(count, maxCount), toParent[1], toChild[0]);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_fromChild = toParent[0];
        m_toChild = toChild[1];
    }

    ~IdleFlood()
    {
        ::close(m_fromChild);
        ::close(m_toChild); // the child exits when it reads the end
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }

    // How many connections the child holds, once it has made them all.
    int connected()
    {
        int count = -1;
        return readAll(&count, sizeof count) ? count : -1;
    }

    // Asks the child to look at every connection it holds.
    Report report()
    {
        Report report;
        const char go = 'r';
        if (::write(m_toChild, &go, 1) != 1 || !readAll(&report, sizeof report))
            return {};
        return report;
    }

private:
    static constexpr int maxCount = 2000;

    [[noreturn]] static void hold(qint64 port, int count, int toParent, int fromParent)
    {
        int fds[maxCount];
        int connected = 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                fds[connected++] = fd;
            else if (fd >= 0)
                ::close(fd);
        }
        if (::write(toParent, &connected, sizeof connected) != sizeof connected)
            ::_exit(1);
        char go = 0;
        if (::read(fromParent, &go, 1) == 1) {
            Report report{0, 0};
            for (int i = 0; i < connected; ++i) {
                char byte;
                const ssize_t got = ::recv(fds[i], &byte, 1, MSG_DONTWAIT);
                if (got > 0)
                    ++report.answered;
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    ++report.cut;
            }
            if (::write(toParent, &report, sizeof report) != sizeof report)
                ::_exit(1);
            ::read(fromParent, &go, 1); // hold on until the parent is done
        }
        ::_exit(0);
    }

    bool readAll(void *buffer, size_t size)
    {
        auto *bytes = static_cast<char *>(buffer);
        size_t got = 0;
        while (got < size) {
            pollfd ready{m_fromChild, POLLIN, 0};
            if (::poll(&ready, 1, 20000) != 1)
                return false;
            const ssize_t n = ::read(m_fromChild, bytes + got, size - got);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }

    pid_t m_child = -1;
    int m_fromChild = -1;
    int m_toChild = -1;
};

std::shared_ptr<LoopbackProof> startProof(const QStringList &allowing, std::chrono::milliseconds lifetime = 600s,
                                          LoopbackProof::RandomSource random = LoopbackProof::systemRandom)
{
    return awaitRethrowing(LoopbackProof::start(allowing, lifetime, random));
}

bool countingBytes(std::byte *buffer, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        buffer[i] = std::byte(i);
    return true;
}

bool noRandomBytes(std::byte *, std::size_t)
{
    return false;
}

bool refused(qint64 port, const QHostAddress &address = QHostAddress::LocalHost)
{
    RawClient client(port, address);
    return client.waitEnded() && client.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

class LoopbackProofTest : public QObject
{
    Q_OBJECT

private slots:
    void decisionTable_data()
    {
        QTest::addColumn<bool>("nonceAlreadyUsed");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");

        const QByteArray path = "/brellow/sign-in-proof";
        const QByteArray host = "Host: 127.0.0.1:{port}\r\n";
        const QByteArray origin = "Origin: " + allowedOrigin + "\r\n";
        auto get = [&](const QByteArray &target, const QByteArray &headers) {
            return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
        };

        // Row 8, and what the reading of a request ignores.
        QTest::newRow("GET from an allowed origin") << false << proofRequest() << nonceAnswer(allowedOrigin);
        QTest::newRow("origin allowed by an http URL with a port") << false << proofRequest(localOrigin) << nonceAnswer(localOrigin);
        QTest::newRow("query string") << false << get(path + "?user_code=ABCD&x=?", host + origin) << nonceAnswer(allowedOrigin);
        QTest::newRow("header names in any case, values padded")
            << false << get(path, "hOsT:\t 127.0.0.1:{port} \t\r\nORIGIN:   " + allowedOrigin + "\t\r\n") << nonceAnswer(allowedOrigin);
        QTest::newRow("no HTTP version, extra spaces") << false << QByteArray("GET   " + path + "\r\n" + host + origin + "\r\n") << nonceAnswer(allowedOrigin);
        QTest::newRow("HTTP/1.0 and further words") << false << QByteArray("GET " + path + " HTTP/1.0 extra\r\n" + host + origin + "\r\n") << nonceAnswer(allowedOrigin);
        QTest::newRow("later origin header replaces earlier")
            << false << get(path, host + "Origin: https://evil.example.test\r\n" + origin) << nonceAnswer(allowedOrigin);
        QTest::newRow("lines without a colon, invalid UTF-8")
            << false << get(path, host + "no colon here\r\nX-Junk: \xff\xfe\x80\r\n" + origin) << nonceAnswer(allowedOrigin);
        QTest::newRow("bytes after the blank line ignored")
            << false << QByteArray(get(path, host + origin) + "GET /elsewhere HTTP/1.1\r\n\r\n") << nonceAnswer(allowedOrigin);
        QTest::newRow("preflight headers ignored on GET")
            << false << get(path, host + origin + "Access-Control-Request-Method: DELETE\r\nAccess-Control-Request-Private-Network: true\r\n")
            << nonceAnswer(allowedOrigin);

        // Row 1: the Host header.
        QTest::newRow("no host") << false << get(path, origin) << notFound;
        QTest::newRow("host localhost with port") << false << get(path, "Host: localhost:{port}\r\n" + origin) << notFound;
        QTest::newRow("host without port") << false << get(path, "Host: 127.0.0.1\r\n" + origin) << notFound;
        QTest::newRow("host with another port") << false << get(path, "Host: 127.0.0.1:1{port}\r\n" + origin) << notFound;
        QTest::newRow("later host header replaces earlier")
            << false << get(path, host + "Host: 127.0.0.1\r\n" + origin) << notFound;
        QTest::newRow("host checked before origin") << false << get(path, "Host: localhost:{port}\r\n") << notFound;
        QTest::newRow("empty head") << false << QByteArray("\r\n\r\n") << notFound;

        // Row 2: the path.
        QTest::newRow("other path") << false << get("/", host + origin) << notFound;
        QTest::newRow("path with a trailing slash") << false << get(path + "/", host + origin) << notFound;
        QTest::newRow("path in another case") << false << get("/Brellow/sign-in-proof", host + origin) << notFound;
        QTest::newRow("absolute-form target") << false << get("http://127.0.0.1:{port}" + path, host + origin) << notFound;
        QTest::newRow("target starting with a question mark") << false << get("?" + path, host + origin) << notFound;
        QTest::newRow("path checked before origin") << false << get("/other", host) << notFound;

        // Rows 3 and 4: the Origin header.
        QTest::newRow("no origin") << false << get(path, host) << forbidden;
        QTest::newRow("empty origin") << false << get(path, host + "Origin: \r\n") << forbidden;
        QTest::newRow("origin null") << false << get(path, host + "Origin: null\r\n") << forbidden;
        QTest::newRow("origin in upper case") << false << get(path, host + "Origin: https://PANEL.example.test\r\n") << forbidden;
        QTest::newRow("origin scheme in upper case") << false << get(path, host + "Origin: HTTPS://panel.example.test\r\n") << forbidden;
        QTest::newRow("origin with a trailing slash") << false << get(path, host + "Origin: https://panel.example.test/\r\n") << forbidden;
        QTest::newRow("origin with explicit 443") << false << get(path, host + "Origin: https://panel.example.test:443\r\n") << forbidden;
        QTest::newRow("origin with a path") << false << get(path, host + "Origin: https://panel.example.test/device\r\n") << forbidden;
        QTest::newRow("origin over http of an https site") << false << get(path, host + "Origin: http://panel.example.test\r\n") << forbidden;
        QTest::newRow("origin not allowed") << false << get(path, host + "Origin: https://evil.example.test\r\n") << forbidden;
        QTest::newRow("origin of a subdomain") << false << get(path, host + "Origin: https://a.panel.example.test\r\n") << forbidden;
        QTest::newRow("origin with a line feed inside")
            << false << get(path, host + "Origin: " + allowedOrigin + "\nX-Injected: 1\r\n") << forbidden;
        QTest::newRow("origin checked before method") << false << proofRequest("https://evil.example.test", "POST") << forbidden;
        QTest::newRow("preflight from a foreign origin") << false << proofRequest("https://evil.example.test", "OPTIONS") << forbidden;
        QTest::newRow("used nonce, foreign origin") << true << proofRequest("https://evil.example.test") << forbidden;

        // Row 5: the preflight.
        QTest::newRow("preflight") << false
            << proofRequest(allowedOrigin, "OPTIONS").replace("Accept: */*", "Access-Control-Request-Method: GET\r\nAccess-Control-Request-Private-Network: true")
            << preflightAnswer(allowedOrigin);
        QTest::newRow("preflight after the nonce was used") << true << proofRequest(allowedOrigin, "OPTIONS") << preflightAnswer(allowedOrigin);

        // Row 6: other methods.
        QTest::newRow("POST") << false << proofRequest(allowedOrigin, "POST") << useGetAnswer(allowedOrigin);
        QTest::newRow("lower-case get") << false << proofRequest(allowedOrigin, "get") << useGetAnswer(allowedOrigin);
        QTest::newRow("HEAD") << false << proofRequest(allowedOrigin, "HEAD") << useGetAnswer(allowedOrigin);
        QTest::newRow("POST with a body left unread")
            << false << QByteArray(proofRequest(allowedOrigin, "POST") + QByteArray(64 * 1024, 'b')) << useGetAnswer(allowedOrigin);
        QTest::newRow("method checked before use") << true << proofRequest(allowedOrigin, "POST") << useGetAnswer(allowedOrigin);

        // Row 7.
        QTest::newRow("GET after the nonce was used") << true << proofRequest() << goneAnswer(allowedOrigin);
        QTest::newRow("GET after use, other allowed origin") << true << proofRequest(localOrigin) << goneAnswer(localOrigin);
    }

    void decisionTable()
    {
        QFETCH(bool, nonceAlreadyUsed);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);

        auto proof = startProof({"https://panel.example.test/device?user_code=ABCD", QString::fromLatin1(localOrigin)});
        // Accepted before the nonce goes out, so it is still served after the listener closes.
        RawClient client(proof->port());
        QVERIFY(client.waitConnected());
        if (nonceAlreadyUsed)
            QCOMPARE(exchange(proof->port(), proofRequest()), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));

        client.send(withPort(request, proof->port()));
        QVERIFY(client.waitEnded());
        QCOMPARE(client.received(), answer.replace("{nonce}", proof->nonce().toLatin1()));
    }

    void nonceIsHandedOutOnceThenTheListenerCloses()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        const QByteArray nonce = proof->nonce().toLatin1();
        RawClient early(proof->port());
        QVERIFY(early.waitConnected());

        // Refusals and the preflight leave the nonce where it is.
        QCOMPARE(exchange(proof->port(), proofRequest(allowedOrigin, "OPTIONS")), preflightAnswer(allowedOrigin));
        QCOMPARE(exchange(proof->port(), proofRequest(allowedOrigin, "POST")), useGetAnswer(allowedOrigin));
        QCOMPARE(exchange(proof->port(), proofRequest("https://evil.example.test")), forbidden);
        QVERIFY(proof->isListening());

        QCOMPARE(exchange(proof->port(), proofRequest()), nonceAnswer(allowedOrigin).replace("{nonce}", nonce));
        QVERIFY(!proof->isListening());
        QVERIFY(refused(proof->port()));

        early.send(withPort(proofRequest(), proof->port()));
        QVERIFY(early.waitEnded());
        QCOMPARE(early.received(), goneAnswer(allowedOrigin));
    }

    void racingRequestsGetOneNonce_data()
    {
        QTest::addColumn<int>("clients");
        QTest::newRow("two") << 2;
        QTest::newRow("sixteen") << 16;
    }

    void racingRequestsGetOneNonce()
    {
        QFETCH(int, clients);
        for (int round = 0; round < 10; ++round) {
            auto proof = startProof({QString::fromLatin1(allowedOrigin)});
            std::vector<std::unique_ptr<RawClient>> racers;
            for (int i = 0; i < clients; ++i) {
                racers.push_back(std::make_unique<RawClient>(proof->port()));
                QVERIFY(racers.back()->waitConnected());
            }
            const QByteArray request = withPort(proofRequest(), proof->port());
            for (auto &racer : racers)
                racer->send(request);

            int nonces = 0;
            for (auto &racer : racers) {
                QVERIFY(racer->waitEnded());
                if (racer->received() == nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()))
                    ++nonces;
                else if (!racer->received().isEmpty())
                    QCOMPARE(racer->received(), goneAnswer(allowedOrigin));
            }
            QCOMPARE(nonces, 1);
        }
    }

    void peersThatResetAtOnceLeaveTheListenerServing()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(proof->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Each sends a whole request and resets the connection at once, so the answer meets a
        // connection that is already gone.
        const QByteArray request = withPort(proofRequest(allowedOrigin, "POST"), proof->port());
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            QVERIFY(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
            QCOMPARE(::write(fd, request.constData(), size_t(request.size())), ssize_t(request.size()));
            if (i % 2)
                QTest::qWait(1);
            ::close(fd);
        }
        QCOMPARE(exchange(proof->port(), proofRequest()), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));
    }

    void headInPiecesIsAssembled_data()
    {
        QTest::addColumn<int>("pieceSize");  // 0: cut at `cuts` only
        QTest::addColumn<QList<int>>("cuts"); // offsets; negative ones count from the end
        QTest::newRow("byte by byte") << 1 << QList<int>{};
        QTest::newRow("seven bytes at a time") << 7 << QList<int>{};
        QTest::newRow("blank line split in its middle") << 0 << QList<int>{-2};
        QTest::newRow("blank line split after each CR") << 0 << QList<int>{-3, -1};
        QTest::newRow("request line and headers split") << 0 << QList<int>{3, 10, 40, -20};
    }

    void headInPiecesIsAssembled()
    {
        QFETCH(int, pieceSize);
        QFETCH(QList<int>, cuts);
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        const QByteArray request = withPort(proofRequest(), proof->port());
        if (pieceSize > 0) {
            for (int at = pieceSize; at < request.size(); at += pieceSize)
                cuts << at;
        }
        RawClient client(proof->port());
        QVERIFY(client.waitConnected());
        qsizetype from = 0;
        for (int cut : cuts) {
            const qsizetype at = cut < 0 ? request.size() + cut : cut;
            client.send(request.mid(from, at - from));
            from = at;
            QTest::qWait(2);
            QVERIFY(!client.ended());
        }
        client.send(request.mid(from));
        QVERIFY(client.waitEnded());
        QCOMPARE(client.received(), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));
    }

    void headLimit_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("padHeadTo"); // 0: sent as it is
        QTest::addColumn<bool>("answered");

        QTest::newRow("9000 bytes without a blank line") << QByteArray(9000, 'a') << 0 << false;
        QTest::newRow("9000 bytes of header lines, no blank line")
            << QByteArray("GET /brellow/sign-in-proof HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(1200)) << 0 << false;
        QTest::newRow("head of exactly 8192 bytes") << proofRequest() << 8192 << true;
    }

    void headLimit()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, padHeadTo);
        QFETCH(bool, answered);
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        QByteArray bytes = withPort(request, proof->port());
        if (padHeadTo > 0) {
            const QByteArray head = bytes.first(bytes.size() - 4);
            bytes = head + "\r\nX-Pad: " + QByteArray(padHeadTo - head.size() - 9, 'p') + "\r\n\r\n";
            QCOMPARE(bytes.indexOf("\r\n\r\n"), padHeadTo);
        }

        RawClient client(proof->port());
        QVERIFY(client.waitConnected());
        client.send(bytes);
        // Well before the connection's own time limit: the size limit ended it.
        QVERIFY(client.waitEnded(3000));
        if (answered)
            QCOMPARE(client.received(), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));
        else
            QCOMPARE(client.received(), QByteArray());
    }

    void connectionsAreCutFiveSecondsAfterAccept()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        const QByteArray request = withPort(proofRequest(), proof->port());
        RawClient silent(proof->port());
        RawClient lateStart(proof->port());
        RawClient trickle(proof->port());
        QVERIFY(silent.waitConnected() && lateStart.waitConnected() && trickle.waitConnected());

        // A head that is never finished: a few bytes early, or one byte every 400 ms.
        QElapsedTimer clock;
        clock.start();
        qsizetype trickled = 0;
        bool lateSent = false;
        (void)QTest::qWaitFor([&] {
            if (!lateSent && clock.elapsed() >= 2500) {
                lateStart.send(request.first(20));
                lateSent = true;
            }
            if (!trickle.ended() && clock.elapsed() >= 400 * (trickled + 1) && trickled < request.size() - 4)
                trickle.send(request.mid(trickled++, 1));
            return silent.ended() && lateStart.ended() && trickle.ended();
        }, 9000);

        for (RawClient *client : {&silent, &lateStart, &trickle}) {
            QVERIFY(client->ended());
            QCOMPARE(client->received(), QByteArray());
            QVERIFY2(client->endedAfter() >= 4500, QByteArray::number(client->endedAfter()));
        }
        // The limit counts from the accept, not from the last byte received.
        QVERIFY2(lateStart.endedAfter() < 6500, QByteArray::number(lateStart.endedAfter()));
        QVERIFY2(trickle.endedAfter() < 6500, QByteArray::number(trickle.endedAfter()));
        QVERIFY(trickled > 5);
        QVERIFY(proof->isListening());
    }

    void floodOfIdleConnections_data()
    {
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("cut");
        QTest::newRow("500 idle connections") << 500 << 0;
        // Past the cap the oldest go, so a fresh request still gets in.
        QTest::newRow("600 idle connections") << 600 << 600 + 1 - LoopbackProof::connectionCap;
    }

    void floodOfIdleConnections()
    {
        QFETCH(int, idle);
        QFETCH(int, cut);
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        IdleFlood flood(proof->port(), idle);
        QCOMPARE(flood.connected(), idle);

        QCOMPARE(exchange(proof->port(), proofRequest()), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));
        const IdleFlood::Report report = flood.report();
        QCOMPARE(report.answered, 0);
        QCOMPARE(report.cut, cut);
    }

    void originOfURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin"); // empty: none

        QTest::newRow("page with path and query") << "https://panel.example.test/device?user_code=ABCD" << "https://panel.example.test";
        QTest::newRow("bare origin") << "https://panel.example.test" << "https://panel.example.test";
        QTest::newRow("upper-case scheme and host") << "HTTPS://Panel.Example.TEST/" << "https://panel.example.test";
        QTest::newRow("default https port") << "https://panel.example.test:443/x" << "https://panel.example.test";
        QTest::newRow("default http port") << "http://panel.example.test:80" << "http://panel.example.test";
        QTest::newRow("https on port 80") << "https://panel.example.test:80" << "https://panel.example.test:80";
        QTest::newRow("http on port 443") << "http://panel.example.test:443" << "http://panel.example.test:443";
        QTest::newRow("loopback with port") << "http://127.0.0.1:8123/device" << "http://127.0.0.1:8123";
        QTest::newRow("user information and fragment") << "https://user:pw@panel.example.test/x#top" << "https://panel.example.test";
        QTest::newRow("IPv6 host") << "http://[::1]:9000/" << "http://[::1]:9000";
        QTest::newRow("international host") << QString::fromUtf8("https://b\u00fccher.example/") << "https://xn--bcher-kva.example";
        QTest::newRow("other scheme") << "ftp://panel.example.test" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("no scheme") << "panel.example.test" << "";
        QTest::newRow("no host") << "https://" << "";
        QTest::newRow("no authority") << "https:panel.example.test" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("does not parse") << "https://panel example.test/" << "";
        QTest::newRow("port out of range") << "https://panel.example.test:70000" << "";
        QTest::newRow("leading space") << " https://panel.example.test" << "";
    }

    void originOfURL()
    {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QCOMPARE(LoopbackProof::origin(url).value_or(QString()), origin);
    }

    void allowAddsOriginsFromAnyThread()
    {
        auto proof = startProof({"not a url", "ftp://panel.example.test"});
        QCOMPARE(exchange(proof->port(), proofRequest()), forbidden);

        std::thread other([&] {
            proof->allow({"mailto:someone@example.test", "https://panel.example.test/device?user_code=WXYZ"});
        });
        other.join();
        QCOMPARE(exchange(proof->port(), proofRequest("https://evil.example.test")), forbidden);
        QCOMPARE(exchange(proof->port(), proofRequest()), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));
    }

    void offerCarriesPortAndDigestOfNonceText()
    {
        auto proof = startProof({}, 600s, countingBytes);
        QCOMPARE(proof->nonce(), QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
        const LoopbackOffer offer = proof->offer();
        QCOMPARE(offer.port, proof->port());
        QVERIFY(offer.port > 0);
        // SHA-256 of the 64 characters (that of the raw bytes 00..1f is 630dcd29...).
        QCOMPARE(offer.nonceSHA256, QStringLiteral("6c86c6aac5fb24bcf5d9939cb7d7d5645ce39418f449e03b262dd4fa14b4b92b"));
    }

    void nonceIsFreshRandomHex()
    {
        auto first = startProof({});
        auto second = startProof({});
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        QVERIFY(hex.match(first->nonce()).hasMatch());
        QVERIFY(hex.match(second->nonce()).hasMatch());
        QVERIFY(first->nonce() != second->nonce());
        QVERIFY(first->port() != second->port());
        QCOMPARE(first->offer().nonceSHA256,
                 QString::fromLatin1(QCryptographicHash::hash(first->nonce().toLatin1(), QCryptographicHash::Sha256).toHex()));
    }

    void noRandomBytesFailsWithCannotCreateFile()
    {
        try {
            startProof({QString::fromLatin1(allowedOrigin)}, 600s, noRandomBytes);
            QFAIL("the proof started without random bytes");
        } catch (const NetworkError &error) {
            QCOMPARE(error.code(), NetworkError::Code::cannotCreateFile);
        }
    }

    void closeStopsListeningAndIsIdempotent()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        RawClient accepted(proof->port());
        QVERIFY(accepted.waitConnected());
        // Connections are accepted in order: once a later one is answered, this one is in.
        QCOMPARE(exchange(proof->port(), "GET / HTTP/1.1\r\n\r\n"), notFound);
        proof->close();
        QVERIFY(!proof->isListening());
        QVERIFY(refused(proof->port()));
        proof->close();
        QVERIFY(refused(proof->port()));

        // A connection accepted before the close finishes on its own.
        accepted.send(withPort(proofRequest(), proof->port()));
        QVERIFY(accepted.waitEnded());
        QCOMPARE(accepted.received(), nonceAnswer(allowedOrigin).replace("{nonce}", proof->nonce().toLatin1()));
    }

    void lifetimeEndsListening()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)}, 300ms);
        QVERIFY(proof->isListening());
        QVERIFY(QTest::qWaitFor([&] { return !proof->isListening(); }, 3000));
        QVERIFY(refused(proof->port()));
    }

    void releasedProofDropsItsConnectionsUnanswered()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        const qint64 port = proof->port();
        RawClient client(port);
        QVERIFY(client.waitConnected());
        client.send(withPort(proofRequest(), port).first(30));
        QCOMPARE(exchange(port, "GET / HTTP/1.1\r\n\r\n"), notFound);

        proof.reset();
        QVERIFY(client.waitEnded(3000));
        QCOMPARE(client.received(), QByteArray());
        QVERIFY(refused(port));
    }

    void listensOnIPv4LoopbackOnly()
    {
        auto proof = startProof({QString::fromLatin1(allowedOrigin)});
        QVERIFY(refused(proof->port(), QHostAddress::LocalHostIPv6));
        int others = 0;
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            ++others;
            QVERIFY2(refused(proof->port(), address), qPrintable(address.toString()));
        }
        if (others == 0)
            qInfo("no non-loopback IPv4 address on this machine to try");
        QVERIFY(proof->isListening());
    }
};

QTEST_GUILESS_MAIN(LoopbackProofTest)
#include "tst_loopback_proof.moc"
