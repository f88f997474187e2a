#include "proof/LoopbackProof.h"

#include "async/Errors.h"
#include "proof/ProofRequest.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <list>
#include <utility>

#include <sys/random.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

// What the proof and its listener thread share; `lock` guards both fields.
struct ProofState
{
    QMutex lock;
    ProofRequest::Gate gate; // `used`: the nonce has been handed out; never goes back
};

namespace {

constexpr char threadName[] = "brellow.loopback-proof";
// The kernel queue and Qt's own queue of accepted sockets: large enough that a burst of
// connections is taken in at once instead of being held back in SYN retries.
constexpr int backlog = 1024;

struct ListenResult
{
    quint16 port = 0;
    QString error; // empty on success
};

class ThreadStopper
{
public:
    explicit ThreadStopper(QThread *thread)
        : m_thread(thread)
    {
    }
    ~ThreadStopper() { stop(m_thread); }
    QThread *release() { return std::exchange(m_thread, nullptr); }

    // Ends the thread's event loop (its listener is deleted on the way out) and waits for it.
    static void stop(QThread *thread)
    {
        if (!thread)
            return;
        thread->quit();
        thread->wait();
        delete thread;
    }

private:
    QThread *m_thread;
};

} // namespace

// The listener side of a proof. Lives on the proof's own thread: every socket, timer and
// request decision runs there, one at a time.
class ProofListener : public QObject
{
public:
    ProofListener(std::shared_ptr<ProofState> state, QByteArray nonce)
        : m_state(std::move(state))
        , m_nonce(std::move(nonce))
    {
    }

    ListenResult listen(std::chrono::milliseconds lifetime);
    void stopListening();
    bool isListening() const { return m_listening.load(); }

private:
    // One accepted connection, in accept order (so the first one always expires first).
    struct Connection
    {
        QTcpSocket *socket = nullptr;
        qint64 deadline = 0; // on m_clock
        ProofRequest::HeadReader head{LoopbackProof::headLimit};
        bool answered = false;
        std::list<Connection>::iterator self;
    };

    void acceptPending();
    void adopt(QTcpSocket *socket);
    void readRequest(Connection *connection);
    void answer(Connection *connection, const ProofRequest::Answer &answer);
    void finishSending(Connection *connection);
    void drop(Connection *connection);
    void cutExpired();
    void armSweep();
    ProofRequest::Answer decide(const QByteArray &head);

    const std::shared_ptr<ProofState> m_state;
    const QByteArray m_nonce;
    QString m_expectedHost;
    QTcpServer *m_server = nullptr;
    QTimer *m_lifetime = nullptr;
    QTimer *m_sweep = nullptr;
    QElapsedTimer m_clock;
    std::list<Connection> m_connections;
    std::atomic<bool> m_listening = false;
};

ListenResult ProofListener::listen(std::chrono::milliseconds lifetime)
{
    m_clock.start();
    m_sweep = new QTimer(this);
    m_sweep->setSingleShot(true);
    m_sweep->setTimerType(Qt::PreciseTimer);
    connect(m_sweep, &QTimer::timeout, this, [this] { cutExpired(); });

    m_server = new QTcpServer(this);
    m_server->setListenBacklogSize(backlog);
    m_server->setMaxPendingConnections(backlog);
    connect(m_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
    // Qt stops accepting after an error such as running out of file descriptors; try again
    // shortly instead of going deaf for the rest of the lifetime.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        QTimer::singleShot(100ms, this, [this] {
            if (m_server->isListening())
                m_server->resumeAccepting();
        });
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return {0, m_server->errorString()};

    m_expectedHost = QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort());
    m_listening = true;

    m_lifetime = new QTimer(this);
    m_lifetime->setSingleShot(true);
    m_lifetime->setTimerType(Qt::PreciseTimer);
    connect(m_lifetime, &QTimer::timeout, this, [this] { stopListening(); });
    m_lifetime->start(std::max(lifetime, 0ms));
    return {m_server->serverPort(), {}};
}

void ProofListener::stopListening()
{
    m_listening = false;
    if (m_lifetime)
        m_lifetime->stop();
    if (m_server)
        m_server->close();
}

void ProofListener::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Bound to 127.0.0.1, so only this machine can reach us; refuse anything else anyway.
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_connections.size() >= std::size_t(LoopbackProof::connectionCap))
            drop(&m_connections.front());
        adopt(socket);
    }
}

void ProofListener::adopt(QTcpSocket *socket)
{
    m_connections.push_back({socket, m_clock.elapsed() + LoopbackProof::connectionLimit.count()});
    auto it = std::prev(m_connections.end());
    it->self = it;
    Connection *connection = &*it;

    // Qt then takes at most one head's worth of bytes from the kernel per read.
    socket->setReadBufferSize(LoopbackProof::headLimit);
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
    // A peer that closes early, a reset or any other error ends the connection without an answer.
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] { drop(connection); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, connection] { drop(connection); });
    if (!m_sweep->isActive())
        armSweep();
    if (socket->bytesAvailable() > 0)
        readRequest(connection);
}

void ProofListener::readRequest(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (connection->answered) {
        // Whatever follows the head is not looked at; draining it keeps the kernel from
        // resetting the connection (and losing the answer) when it closes.
        socket->skip(socket->bytesAvailable());
        return;
    }
    while (socket->bytesAvailable() > 0) {
        switch (connection->head.add(socket->read(LoopbackProof::headLimit))) {
        case ProofRequest::HeadReader::Step::head:
            answer(connection, decide(connection->head.head()));
            return;
        case ProofRequest::HeadReader::Step::tooLong:
            drop(connection);
            return;
        case ProofRequest::HeadReader::Step::needMore:
            break;
        }
    }
}

ProofRequest::Answer ProofListener::decide(const QByteArray &head)
{
    QMutexLocker locker(&m_state->lock);
    return ProofRequest::decide(head, m_expectedHost, m_state->gate, m_nonce);
}

void ProofListener::answer(Connection *connection, const ProofRequest::Answer &answer)
{
    QTcpSocket *socket = connection->socket;
    connection->answered = true;
    connection->head.clear();
    socket->write(answer.bytes);
    socket->flush();
    // One nonce, then the listener is gone; connections already accepted get "410 Gone".
    if (answer.deliversNonce)
        stopListening();
    // A write error (the peer has reset the connection) is reported while flushing, and its
    // handler has dropped the connection already.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (socket->bytesToWrite() == 0) {
        finishSending(connection);
    } else {
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] {
            if (connection->socket->bytesToWrite() == 0)
                finishSending(connection);
        });
    }
}

void ProofListener::finishSending(Connection *connection)
{
    // Half-close: the peer reads the whole answer and its end, then closes; the connection is
    // dropped on that close or at its deadline. Closing at once could reset the connection
    // while the peer still sends, and a reset can discard the answer on its way.
    ::shutdown(int(connection->socket->socketDescriptor()), SHUT_WR);
    readRequest(connection);
}

void ProofListener::drop(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
    m_connections.erase(connection->self);
}

void ProofListener::cutExpired()
{
    const qint64 now = m_clock.elapsed();
    while (!m_connections.empty() && m_connections.front().deadline <= now)
        drop(&m_connections.front());
    armSweep();
}

void ProofListener::armSweep()
{
    if (m_connections.empty()) {
        m_sweep->stop();
        return;
    }
    m_sweep->start(int(std::max<qint64>(0, m_connections.front().deadline - m_clock.elapsed())));
}

LoopbackProof::LoopbackProof(qint64 port, QString nonce, std::shared_ptr<ProofState> state,
                             QThread *thread, ProofListener *listener)
    : m_port(port)
    , m_nonce(std::move(nonce))
    , m_state(std::move(state))
    , m_thread(thread)
    , m_listener(listener)
{
}

LoopbackProof::~LoopbackProof()
{
    ThreadStopper::stop(m_thread);
}

QCoro::Task<std::shared_ptr<LoopbackProof>> LoopbackProof::start(QStringList allowing,
                                                                  std::chrono::milliseconds lifetime,
                                                                  RandomSource random)
{
    std::array<std::byte, 32> bytes{};
    if (!random(bytes.data(), bytes.size()))
        throw NetworkError(NetworkError::Code::cannotCreateFile);
    const QByteArray nonce = QByteArray(reinterpret_cast<const char *>(bytes.data()), bytes.size()).toHex();
    bytes.fill(std::byte{0});

    auto state = std::make_shared<ProofState>();
    for (const QString &url : allowing) {
        if (auto origin = LoopbackProof::origin(url))
            state->gate.origins.insert(*origin);
    }

    auto *thread = new QThread;
    thread->setObjectName(QLatin1String(threadName));
    auto *listener = new ProofListener(state, nonce);
    listener->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, listener, &QObject::deleteLater);
    thread->start();
    if (!thread->isRunning()) {
        delete listener;
        delete thread;
        throw NetworkError(NetworkError::Code::other, QStringLiteral("The listener thread could not be started."));
    }
    // Also stops the thread when this task is destroyed while it waits.
    ThreadStopper stopper(thread);

    auto promise = std::make_shared<QPromise<ListenResult>>();
    QFuture<ListenResult> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(listener, [listener, promise, lifetime] {
        promise->addResult(listener->listen(lifetime));
        promise->finish();
    }, Qt::QueuedConnection);

    const ListenResult result = co_await future;
    if (!result.error.isEmpty())
        throw NetworkError(NetworkError::Code::other, result.error);
    co_return std::shared_ptr<LoopbackProof>(
        new LoopbackProof(result.port, QString::fromLatin1(nonce), std::move(state), stopper.release(), listener));
}

LoopbackOffer LoopbackProof::offer() const
{
    return {m_port, QString::fromLatin1(QCryptographicHash::hash(m_nonce.toUtf8(), QCryptographicHash::Sha256).toHex())};
}

void LoopbackProof::allow(const QStringList &urls)
{
    QSet<QString> found;
    for (const QString &url : urls) {
        if (auto origin = LoopbackProof::origin(url))
            found.insert(*origin);
    }
    QMutexLocker locker(&m_state->lock);
    m_state->gate.origins.unite(found);
}

void LoopbackProof::close()
{
    ProofListener *listener = m_listener;
    if (QThread::currentThread() == m_thread)
        listener->stopListening();
    else
        QMetaObject::invokeMethod(listener, [listener] { listener->stopListening(); }, Qt::BlockingQueuedConnection);
}

bool LoopbackProof::isListening() const
{
    return m_listener->isListening();
}

std::optional<QString> LoopbackProof::origin(const QString &url)
{
    return ProofRequest::origin(url);
}

bool LoopbackProof::systemRandom(std::byte *buffer, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += std::size_t(got);
    }
    return true;
}
