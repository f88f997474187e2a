/*
 * Sends requests through NetworkTransport to local servers and checks which outcomes come back as
 * an answer and which are thrown as NetworkError or CancelledError. The requests come from the two
 * builders at the top; most go to a simulated Panel that is told beforehand to drop, delay or
 * redirect, while a raw streaming server supplies oversized bodies. The simulator is shared by the
 * tests and reset before every row, so a fault has to be armed inside the test that needs it,
 * ahead of the send. URL joining and problem decoding are checked from tables without any network
 * traffic.
 */
#include "async/Errors.h"
#include "panel/NetworkTransport.h"
#include "panel/PanelClient.h"
#include "panel/PanelProblem.h"

#include "CoTest.h"
#include "PanelSim.h"
#include "RecordingListener.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// Makes the enum usable as a column of the data tables, which hold their values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(NetworkError::Code)

namespace {

QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// The default limit is longer than every delay the tests ask of the simulator (3 s and 5 s), so a
// timeout can only decide the outcome where a row passes a shorter one.
PanelRequest get(const QUrl &url, std::chrono::milliseconds timeout = 10s)
{
    PanelRequest request;
    request.url = url;
    request.method = "GET";
    request.timeout = timeout;
    return request;
}

// headersAndBodyTravel looks for the event name "probe" at the other end, so the two must change
// together.
PanelRequest usagePost(const QUrl &url)
{
    PanelRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json("{'event':'probe','n':1}");
    return request;
}

// The NetworkError code `request` fails with, or nothing when it does not fail that way.
std::optional<NetworkError::Code> failureOf(PanelRequest request, CancelToken token = CancelToken(),
                                            QNetworkAccessManager *manager = nullptr)
{
    NetworkTransport transport(manager);
    try {
        // The wait finishes before `transport` goes out of scope. Only NetworkError is turned into
        // a code; another exception type leaves this function and reaches the test.
        awaitRethrowing(transport.send(std::move(request), token));
    } catch (const NetworkError &error) {
        return error.code();
    }
    return std::nullopt;
}

// A server that answers every request "200 OK" with `size` bytes of body, written as fast as the
// client reads them: with or without announcing the length first.
class StreamingServer : public QObject
{
public:
    StreamingServer(qint64 size, bool announced)
        : m_size(size)
        , m_announced(announced)
    {
        // No port is given, so the system picks a free one, and url() reads it back. Test runs
        // side by side therefore do not collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    // Body bytes handed to the sockets, without the response head. The count runs ahead of what
    // the client has read, because queued data is already included.
    qint64 sent() const { return m_sent; }

private:
    // The progress of each connection ("head", "answering", "written") lives in properties of its
    // own socket, so parallel connections do not mix. A property not yet set reads as empty, false
    // or 0, which is the right starting state.
    void serve(QTcpSocket *socket)
    {
        // The socket is otherwise a child of m_server and would stay until the server is
        // destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request head may arrive in pieces: after "GET / HTTP/1.1\r\nHo" there is no blank
            // line yet, so the piece is stored and joined with the next one.
            const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            // One answer per connection. Bytes that come later have been read off the socket above
            // and are dropped, so they cannot start a second answer in the middle of the body.
            if (socket->property("answering").toBool())
                return;
            socket->setProperty("head", head);
            if (!head.contains("\r\n\r\n"))
                return;
            socket->setProperty("answering", true);
            QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            // Without a length the client can recognise the end of the body only by the connection
            // closing, which writeMore does after the last byte.
            answer += m_announced ? "Content-Length: " + QByteArray::number(m_size) + "\r\n" : QByteArray("Connection: close\r\n");
            socket->write(answer + "\r\n");
            writeMore(socket);
        });
        // Refills only when less than one chunk is waiting, so fewer than two chunks are ever
        // queued. A 1 GiB body thus never sits in memory here, and m_sent stays close to the pace
        // of the client.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            if (socket->bytesToWrite() < chunk)
                writeMore(socket);
        });
    }

    void writeMore(QTcpSocket *socket)
    {
        const qint64 left = m_size - socket->property("written").toLongLong();
        if (left <= 0) {
            // disconnectFromHost still sends what is queued before it closes. It may be called
            // again as the tail drains, which changes nothing. With an announced length the client
            // counts the bytes itself, and the connection is left open.
            if (!m_announced)
                socket->disconnectFromHost();
            return;
        }
        // The last piece is cut to fit: 65537 bytes go out as 65536 and then 1, so the total is
        // exactly m_size. A byte too many would spoil the rows that sit on the bound.
        const qint64 now = std::min<qint64>(chunk, left);
        socket->write(QByteArray(now, ' '));
        socket->setProperty("written", socket->property("written").toLongLong() + now);
        m_sent += now;
    }

    // Serves both as the size of one write and as the level below which the queue is refilled.
    static constexpr qint64 chunk = 64 * 1024;
    QTcpServer m_server;
    qint64 m_size;
    bool m_announced;
    // Summed over all connections, so a body fetched twice would count twice.
    qint64 m_sent = 0;
};

} // namespace

class PanelTransportTest : public QObject
{
    Q_OBJECT

    PanelSim sim;

private slots:
    // When this fails, Qt Test skips the test functions instead of letting each one fail against a
    // simulator that is not there.
    void initTestCase() { QVERIFY2(sim.start(), qPrintable(sim.errorString())); }
    // Runs before every data row, not just every function. Tests compare request counts with
    // absolute numbers such as 0 and 1, which holds only from a fresh state.
    void init() { QVERIFY(sim.reset()); }

    void endpointJoining_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: bad URL

        // In the accepted rows the base loses its trailing slashes, however many, and then
        // "/api/v1" and the path are appended as text. A path in the base stays in front, and
        // "/a/../b" is kept as written.
        QTest::newRow("bare host") << QUrl("https://p.example") << "/device-sign-ins" << "https://p.example/api/v1/device-sign-ins";
        QTest::newRow("trailing slash") << QUrl("https://p.example/") << "/engine/device" << "https://p.example/api/v1/engine/device";
        QTest::newRow("several slashes") << QUrl("https://p.example///") << "/x" << "https://p.example/api/v1/x";
        QTest::newRow("base with a path") << QUrl("https://p.example/x/") << "/device-sign-ins" << "https://p.example/x/api/v1/device-sign-ins";
        QTest::newRow("no normalisation") << QUrl("https://p.example/a/../b") << "/t" << "https://p.example/a/../b/api/v1/t";
        QTest::newRow("port kept") << QUrl("http://127.0.0.1:8080") << "/t" << "http://127.0.0.1:8080/api/v1/t";
        // Refused bases: one is empty, "panel" has no scheme, and "mailto:someone" has a scheme
        // but no host.
        QTest::newRow("empty base") << QUrl() << "/t" << "";
        QTest::newRow("relative base") << QUrl("panel") << "/t" << "";
        QTest::newRow("no host") << QUrl("mailto:someone") << "/t" << "";
    }

    void endpointJoining()
    {
        QFETCH(QUrl, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Both directions are checked. A base that should be refused but yields an address fails
        // the comparison with the empty text; a good base that is refused fails in the handler.
        try {
            const QUrl url = PanelClient::endpoint(base, path);
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        } catch (const NetworkError &error) {
            QVERIFY2(expected.isEmpty(), "refused a joinable URL");
            QCOMPARE(error.code(), NetworkError::Code::badURL);
        }
    }

    void problemBuilding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail"); // "-": absent
        QTest::addColumn<QString>("text");

        // With nothing usable in the body, the code is derived from the status and the title stays
        // empty. The text shown is the detail if present, else a title that is not empty, else the
        // sentence with the status number.
        QTest::newRow("empty 503") << QByteArray() << 503 << "service_unavailable" << "" << "-" << "Brellow answered 503.";
        QTest::newRow("empty 404") << QByteArray() << 404 << "not_found" << "" << "-" << "Brellow answered 404.";
        QTest::newRow("full body") << json("{'code':'device_blocked','title':'Blocked','detail':'Ask your admin.'}") << 403
                                   << "device_blocked" << "Blocked" << "Ask your admin." << "Ask your admin.";
        // An empty code counts as no code, so 429 supplies "too_many_requests", while the title
        // beside it is still used.
        QTest::newRow("empty code keeps title") << json("{'code':'','title':'Try later'}") << 429 << "too_many_requests"
                                                << "Try later" << "-" << "Try later";
        // An empty detail is present, not absent, so the text is empty and does not fall back to
        // "T".
        QTest::newRow("empty detail wins") << json("{'title':'T','detail':''}") << 400 << "bad_request" << "T" << "" << "";
        QTest::newRow("array body") << json("[{'code':'x'}]") << 500 << "internal_server_error" << "" << "-"
                                    << "Brellow answered 500.";
        // One member of the wrong type discards the whole body: the valid title "T" and detail "D"
        // are lost too.
        QTest::newRow("numeric code") << json("{'code':7,'title':'T','detail':'D'}") << 502 << "bad_gateway" << "" << "-"
                                      << "Brellow answered 502.";
        QTest::newRow("null members") << json("{'code':null,'title':null,'detail':null}") << 400 << "bad_request" << "" << "-"
                                      << "Brellow answered 400.";
        QTest::newRow("html") << QByteArray("<h1>Bad Gateway</h1>") << 502 << "bad_gateway" << "" << "-" << "Brellow answered 502.";
        QTest::newRow("other members ignored") << json("{'error':'x','title':'T'}") << 401 << "unauthorized" << "T" << "-" << "T";
        // A status without a name of its own takes the name of its class, so 499 becomes
        // "client_error" and 599 "server_error".
        QTest::newRow("unlisted 4xx") << QByteArray() << 499 << "client_error" << "" << "-" << "Brellow answered 499.";
        QTest::newRow("unlisted 5xx") << QByteArray() << 599 << "server_error" << "" << "-" << "Brellow answered 599.";
        QTest::newRow("redirect") << QByteArray() << 302 << "found" << "" << "-" << "Brellow answered 302.";
        // Text that is not text (an unpaired surrogate, wherever it sits) makes the whole body
        // unreadable, as in every other record.
        QTest::newRow("unpaired surrogate in the detail")
            << json("{'code':'bad','title':'T','detail':'D\\ud800'}") << 400 << "bad_request" << "" << "-" << "Brellow answered 400.";
        // "note" feeds no field of the problem, yet the code "bad" and the title "T" go with it.
        // Compare the row with an ignored "error" member, where readable text leaves the title
        // intact.
        QTest::newRow("unpaired surrogate in an ignored member")
            << json("{'code':'bad','title':'T','note':'\\udc00'}") << 400 << "bad_request" << "" << "-" << "Brellow answered 400.";
    }

    void problemBuilding()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        const PanelProblem problem = PanelProblem::from(body, status);
        // Turns the table's "-" into a missing value, so that a missing detail and an empty one
        // remain different expectations.
        const std::optional<QString> expectedDetail = detail == u"-" ? std::nullopt : std::optional(detail);
        QCOMPARE(problem, PanelProblem(status, code, title, expectedDetail));
        QCOMPARE(problem.description(), text);
    }

    // An HTTP error status is returned, not thrown. The body has to come with it, since
    // PanelProblem::from reads the code and text from there.
    void httpErrorStatusIsAnAnswer()
    {
        NetworkTransport transport;
        const PanelResponse response = awaitRethrowing(transport.send(get(sim.url("/nowhere")), CancelToken()));
        QCOMPARE(response.status, 404);
        QVERIFY(response.body.contains("not_found"));
    }

    // The "fault" text selects the branch in transportFailures and must match it exactly. A name
    // without a branch leaves `failure` unset, and the row fails.
    void transportFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<NetworkError::Code>("code");

        QTest::newRow("dropped connection") << "drop" << NetworkError::Code::connectionLost;
        QTest::newRow("dropped POST") << "drop POST" << NetworkError::Code::connectionLost;
        QTest::newRow("refused connection") << "refuse" << NetworkError::Code::cannotConnect;
        QTest::newRow("no answer in time") << "slow" << NetworkError::Code::timedOut;
        QTest::newRow("not HTTP") << "data" << NetworkError::Code::badServerResponse;
        QTest::newRow("unsupported scheme") << "scheme" << NetworkError::Code::badURL;
    }

    void transportFailures()
    {
        QFETCH(QString, fault);
        QFETCH(NetworkError::Code, code);
        std::optional<NetworkError::Code> failure;
        if (fault == u"drop") {
            // A GET may be sent again on a new connection (it changes nothing); three drops in
            // a row reach the caller.
            QVERIFY(sim.drop("network", 3));
            failure = failureOf(get(sim.url("/sim/network")));
        } else if (fault == u"drop POST") {
            // A POST is never sent again: one drop reaches the caller, and the Panel saw it once.
            // (Over a connection of its own, so that no earlier exchange takes part.)
            QVERIFY(sim.drop("usage", 1));
            QNetworkAccessManager manager;
            failure = failureOf(usagePost(sim.url("/sim/usage")), CancelToken(), &manager);
            QCOMPARE(sim.requestCount("usage"), 1);
            // The simulator counts a dropped request but keeps no event from it, so a silent
            // second send would show up in either check.
            QVERIFY(sim.usageEvents().isEmpty());
        } else if (fault == u"refuse") {
            // Listening and then closing yields a port that was free a moment ago and has no
            // listener now, so the connection is refused at once instead of running into the
            // timeout.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
            closed.close();
            failure = failureOf(get(url));
        } else if (fault == u"slow") {
            // The answer is held back ten times longer than the 300 ms limit, which leaves slow
            // machines ample room.
            QVERIFY(sim.delay("network", 3000));
            failure = failureOf(get(sim.url("/sim/network"), 300ms));
        } else if (fault == u"data") {
            // Qt answers a data: URL by itself, with content but no HTTP status, so a reply
            // arrives that is not an HTTP response.
            failure = failureOf(get(QUrl("data:text/plain,hello")));
        } else if (fault == u"scheme") {
            failure = failureOf(get(QUrl("gopher://127.0.0.1/")));
        }
        QVERIFY(failure);
        QCOMPARE(*failure, code);
    }

    // A Panel that sends without end cannot use up the memory: past the bound the answer is
    // cut off and fails; up to it, the body arrives whole.
    void bodyIsBounded_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("refused");
        const qint64 bound = NetworkTransport::maxBodyBytes;
        // 1 GiB stands for a body without end. Announced, it can be refused from the header alone;
        // without a length, only counting the received bytes can stop it.
        QTest::newRow("announced 1 GiB") << (qint64(1) << 30) << true << true;
        QTest::newRow("1 GiB without a length") << (qint64(1) << 30) << false << true;
        // This row and the next ones pin the comparison: the bound itself is accepted, and bound +
        // 1 is refused.
        QTest::newRow("one byte past the bound") << bound + 1 << true << true;
        QTest::newRow("exactly the bound") << bound << true << false;
        QTest::newRow("exactly the bound without a length") << bound << false << false;
    }

    void bodyIsBounded()
    {
        QFETCH(qint64, size);
        QFETCH(bool, announced);
        QFETCH(bool, refused);
        // The server lives on the test's own thread, so it accepts and writes only while the wait
        // below lets events run.
        StreamingServer server(size, announced);
        NetworkTransport transport;
        std::optional<NetworkError::Code> failure;
        PanelResponse response;
        try {
            response = awaitRethrowing(transport.send(get(server.url()), CancelToken()));
        } catch (const NetworkError &error) {
            failure = error.code();
        }
        if (refused) {
            QCOMPARE(failure, std::optional(NetworkError::Code::badServerResponse));
            // Cut off soon after the bound, not read to the end.
            QVERIFY2(server.sent() < 64 * NetworkTransport::maxBodyBytes, qPrintable(QString::number(server.sent())));
        } else {
            QVERIFY(!failure);
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body.size(), size);
        }
    }

    void redirectIsAnAnswer_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withLocation");

        // Five statuses times three methods give 15 rows, named like "GET 301". Clients commonly
        // treat these statuses differently, for example turning a POST into a GET on 303, so each
        // pair is checked.
        for (const int status : {301, 302, 303, 307, 308}) {
            for (const char *method : {"GET", "POST", "DELETE"})
                QTest::addRow("%s %d", method, status) << QByteArray(method) << status << true;
        }
        QTest::newRow("GET 302 without Location") << QByteArray("GET") << 302 << false;
        QTest::newRow("POST 307 without Location") << QByteArray("POST") << 307 << false;
        QTest::newRow("DELETE 300 without Location") << QByteArray("DELETE") << 300 << false;
    }

    void redirectIsAnAnswer()
    {
        // Nothing of a Panel request ever goes to another origin on the Panel's word: the
        // redirect comes back as the answer, with its status, "Location" and body.
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, withLocation);
        RecordingListener elsewhere;
        // An empty target goes with the rows without "Location"; the comparison further down then
        // expects an empty header value.
        const QUrl target = withLocation ? elsewhere.url("/taken") : QUrl();
        PanelRequest request;
        if (method == "GET") {
            QVERIFY(sim.redirect("network", status, target));
            request = get(sim.url("/sim/network"));
        } else if (method == "POST") {
            QVERIFY(sim.redirect("usage", status, target));
            request = usagePost(sim.url("/sim/usage"));
        } else {
            QVERIFY(sim.redirect("remove", status, target));
            request.url = sim.url("/api/v1/engine/device");
            request.method = "DELETE";
            // This request carries a credential, so following the redirect would also hand that to
            // the other origin.
            request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer secret-device-token"}};
        }
        NetworkTransport transport;
        PanelResponse response;
        try {
            response = awaitRethrowing(transport.send(request, CancelToken()));
        } catch (const std::exception &error) {
            QFAIL(qPrintable(QStringLiteral("no answer: ") + QString::fromUtf8(error.what())));
        }
        QCOMPARE(response.status, status);
        QByteArray location;
        for (const auto &[name, value] : response.headers) {
            // Header names are case-insensitive in HTTP. If the header is missing, `location`
            // stays empty and matches an empty target.
            if (name.compare("Location", Qt::CaseInsensitive) == 0)
                location = value;
        }
        QCOMPARE(location, target.toString().toUtf8());
        // Shows that the body survived: with an empty one, a 302 would give "found" here instead
        // of "moved".
        QCOMPARE(PanelProblem::from(response.body, response.status).code, QStringLiteral("moved"));
        // Give a request that went out anyway the time to arrive.
        QTest::qWait(200);
        // Counting connections also catches a client that connects but sends nothing, which the
        // received bytes alone would miss.
        QCOMPARE(elsewhere.connections(), 0);
        QVERIFY2(elsewhere.received().isEmpty(), elsewhere.received().constData());
    }

    void cancellingAbortsTheRequestInFlight()
    {
        // The answer would take 5 s and the request's own limit is 10 s, so an end before 4 s can
        // only come from the cancel at 100 ms.
        QVERIFY(sim.delay("network", 5000));
        CancelToken token;
        // The timer fires from the event loop during the wait below, so the cancel meets a request
        // that is already under way.
        QTimer::singleShot(100ms, [&] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        NetworkTransport transport;
        QVERIFY_THROWS_EXCEPTION(CancelledError, awaitRethrowing(transport.send(get(sim.url("/sim/network")), token)));
        QVERIFY2(clock.elapsed() < 4000, "the request must end when cancelled");
    }

    void cancelledTokenSendsNothing()
    {
        CancelToken token;
        token.cancel();
        NetworkTransport transport;
        QVERIFY_THROWS_EXCEPTION(CancelledError, awaitRethrowing(transport.send(get(sim.url("/sim/network")), token)));
        // The exception alone would not prove that nothing left; the simulator's count does.
        QCOMPARE(sim.requestCount("network"), 0);
    }

    void headersAndBodyTravel()
    {
        // The usage collector keeps what it receives; the POST below must arrive intact.
        NetworkTransport transport;
        const PanelResponse response = awaitRethrowing(transport.send(usagePost(sim.url("/sim/usage")), CancelToken()));
        QCOMPARE(response.status, 204);
        // Exactly one event shows that the POST was neither lost nor sent twice.
        QCOMPARE(sim.usageEvents().size(), 1);
        QCOMPARE(sim.usageEvents().first().toObject().value("event").toString(), QStringLiteral("probe"));
    }
};

// Runs without a display, but with the event loop that sockets and timers need.
QTEST_GUILESS_MAIN(PanelTransportTest)
#include "tst_panel_transport.moc"
