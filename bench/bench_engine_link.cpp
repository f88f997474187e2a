// The control channel to the tunnel engine, against engine-sim over its real Unix socket: how
// long one request takes from the line being written until its whole answer line has been read
// back, for "hello" and for a "status" provider message (base64 both ways, with engine-sim's
// small fixed Network as the status document). engine-sim is the one built beside this
// benchmark (../tools/engine-sim/engine-sim); it runs detached for the run and is asked to quit
// at the end.
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

QString enginePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/engine-sim/engine-sim");
}

// One connection with line framing, blocking.
class Client
{
public:
    explicit Client(const QString &path)
    {
        m_socket.connectToServer(path);
        m_socket.waitForConnected(2000);
    }
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }

    std::optional<QJsonObject> request(QJsonObject request)
    {
        request.insert(QStringLiteral("id"), double(++m_id));
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        while (true) {
            const qsizetype newline = m_buffer.indexOf('\n');
            if (newline >= 0) {
                const QJsonObject answer = QJsonDocument::fromJson(m_buffer.left(newline)).object();
                m_buffer.remove(0, newline + 1);
                if (answer.value(QStringLiteral("id")).toDouble() == double(m_id))
                    return answer;
                continue; // an event
            }
            if (!m_socket.waitForReadyRead(5000))
                return std::nullopt;
            m_buffer.append(m_socket.readAll());
        }
    }

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
    qint64 m_id = 0;
};

struct Engine
{
    QTemporaryDir root;
    QString socket;
    bool running = false;

    Engine()
    {
        socket = root.path() + QStringLiteral("/run/control");
        QProcess process;
        process.setProgram(enginePath());
        process.setArguments({QStringLiteral("--socket"), socket, QStringLiteral("--state"), root.path() + QStringLiteral("/state"),
                              QStringLiteral("--watch-pid"), QString::number(QCoreApplication::applicationPid())});
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.startDetached())
            return;
        for (int i = 0; i < 100 && !running; ++i) {
            QThread::msleep(50);
            running = Client(socket).isConnected();
        }
    }
    ~Engine()
    {
        if (running)
            Client(socket).request({{QStringLiteral("op"), QStringLiteral("quit")}});
    }
};

Engine *engine = nullptr;

void BM_HelloRoundTrip(benchmark::State &state)
{
    Client client(engine->socket);
    for (auto _ : state) {
        const auto answer = client.request({{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("protocol"), 1}});
        if (!answer) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(BM_HelloRoundTrip);

void BM_StatusMessageRoundTrip(benchmark::State &state)
{
    Client client(engine->socket);
    client.request({{QStringLiteral("op"), QStringLiteral("start")},
                    {QStringLiteral("options"), QJsonObject{{QStringLiteral("device_token"), QStringLiteral("t")}}}});
    QThread::msleep(500); // connecting → connected
    const QString data = QString::fromLatin1(QByteArray("{\"cmd\":\"status\"}").toBase64());
    for (auto _ : state) {
        const auto answer = client.request({{QStringLiteral("op"), QStringLiteral("message")}, {QStringLiteral("data"), data}});
        const QByteArray bytes = answer ? QByteArray::fromBase64(answer->value(QStringLiteral("data")).toString().toLatin1()) : QByteArray();
        if (bytes.isEmpty()) {
            state.SkipWithError("no status document");
            break;
        }
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
    }
}
BENCHMARK(BM_StatusMessageRoundTrip);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    Engine running;
    if (!running.running) {
        std::fprintf(stderr, "engine-sim did not start (%s)\n", qPrintable(enginePath()));
        return 1;
    }
    engine = &running;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
