/*
 * Serves the engine's control socket: listen() claims the path under a file lock,
 * onNewConnection() admits clients of the engine's own uid, and onReadyRead() cuts their bytes
 * into lines that handleLine() parses and passes to LinkEngine. Answers come back through a
 * callback, while events are written to each admitted client. m_buffers holds the unfinished input
 * and doubles as the list of admitted clients, so a socket taken out of it gets no further events
 * or engine answers.
 */
#include "LinkServer.h"

#include "PrivateFolder.h"
#include "LinkEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

LinkServer::LinkServer(QString socketPath, LinkEngine *engine, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_engine(engine)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &LinkServer::onNewConnection);
    connect(m_engine, &LinkEngine::event, this, &LinkServer::broadcast);
    // These bytes go out exactly as given; unlike send(), nothing here adds the newline that ends
    // a message.
    connect(m_engine, &LinkEngine::rawBroadcast, this, [this](const QByteArray &bytes) {
        for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it)
            it.key()->write(bytes);
    });
}

LinkServer::~LinkServer()
{
    close();
}

bool LinkServer::listen(QString *error)
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    if (!PrivateFolder::use(folder, error))
        return false;

    // Only the holder of the lock may touch the socket: two engines started at once would
    // otherwise both find no engine, and the second would remove the first one's socket.
    const QByteArray lockPath = QFile::encodeName(m_socketPath + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        *error = QStringLiteral("cannot open the lock file %1").arg(QFile::decodeName(lockPath));
        return false;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking. The kernel drops the lock when
    // the descriptor closes, even after a crash, so a leftover lock file does not stop a later
    // start.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(std::exchange(m_lockFd, -1));
        *error = QStringLiteral("another engine already serves %1").arg(m_socketPath);
        return false;
    }

    // Even with the lock held, the path may be served by a process that does not take this lock. A
    // connection within 500 ms means it is in use; otherwise the file is removed, since listening
    // on an existing path fails.
    if (QFileInfo::exists(m_socketPath)) {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500)) {
            releaseLock();
            *error = QStringLiteral("another engine already serves %1").arg(m_socketPath);
            return false;
        }
        QLocalServer::removeServer(m_socketPath); // left behind by an engine that died
    }
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        releaseLock();
        *error = QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server->errorString());
        return false;
    }
    return true;
}

void LinkServer::releaseLock()
{
    // The exchange leaves -1 behind, so a second call does nothing; close() can therefore run
    // explicitly and again from the destructor.
    if (m_lockFd >= 0)
        ::close(std::exchange(m_lockFd, -1));
}

void LinkServer::close()
{
    // The socket goes first, then the lock: a successor that takes the lock finds the path free.
    m_server->close();
    releaseLock();
    // Works on a copy of the keys: disconnecting can emit disconnected() at once, and that handler
    // removes the client from m_buffers.
    const auto clients = m_buffers.keys();
    for (QLocalSocket *client : clients) {
        client->flush();
        client->disconnectFromServer();
    }
}

// Sends an error with a null id, then drops the client. It also serves clients not yet in
// m_buffers, for which the removal does nothing.
void LinkServer::refuse(QLocalSocket *client, const QString &text)
{
    send(client, {{QStringLiteral("id"), QJsonValue()}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), text}});
    m_buffers.remove(client);
    // Cuts only the connections to this server, so no more input is handled. The deleteLater
    // connection has the client itself as receiver and still frees the socket.
    client->disconnect(this);
    // disconnectFromServer() writes what is pending first.
    client->disconnectFromServer();
}

void LinkServer::onNewConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        struct ucred peer {};
        socklen_t length = sizeof(peer);
        if (::getsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
            m_engine->log(QStringLiteral("refused a client whose user could not be checked"));
            refuse(client, QStringLiteral("refused: the client's user could not be checked"));
            continue;
        }
        // The uid must match exactly: an engine running as uid 1000 refuses root (uid 0) too.
        if (peer.uid != ::geteuid()) {
            m_engine->log(QStringLiteral("refused a client of uid %1 (pid %2)").arg(peer.uid).arg(peer.pid));
            refuse(client, QStringLiteral("refused: this engine serves only uid %1").arg(::geteuid()));
            continue;
        }
        // Entered before readyRead is connected, because onReadyRead() ignores a socket that has
        // no buffer.
        m_buffers.insert(client, {});
        connect(client, &QLocalSocket::readyRead, this, [this, client] { onReadyRead(client); });
        connect(client, &QLocalSocket::disconnected, this, [this, client] { m_buffers.remove(client); });
    }
}

void LinkServer::onReadyRead(QLocalSocket *client)
{
    // Handling a line can close or delete the client, so the pointer and its entry in m_buffers
    // are checked again before each use.
    QPointer<QLocalSocket> guard(client);
    while (guard && m_buffers.contains(client)) {
        QByteArray &buffer = m_buffers[client];
        buffer.append(client->readAll());
        qsizetype newline;
        // After "{1}\n{2" the first pass handles "{1}" and "{2" stays buffered until its newline
        // arrives. The buffer is looked up anew each time, as a reference into the hash may not
        // survive handleLine().
        while (guard && m_buffers.contains(client) && (newline = m_buffers[client].indexOf('\n')) >= 0) {
            QByteArray &current = m_buffers[client];
            const QByteArray line = current.left(newline);
            current.remove(0, newline + 1);
            if (line.size() > maxLineSize) {
                m_engine->log(QStringLiteral("closed a client that sent a line over the bound"));
                refuse(client, QStringLiteral("request line exceeds %1 bytes").arg(maxLineSize));
                return;
            }
            handleLine(client, line);
        }
        if (!guard || !m_buffers.contains(client))
            return;
        // An unfinished line is bounded as well, or a client that never sends a newline could grow
        // the buffer without end. Exactly 1048576 bytes still pass; one more is refused.
        if (m_buffers[client].size() > maxLineSize) {
            m_engine->log(QStringLiteral("closed a client that sent a line over the bound"));
            refuse(client, QStringLiteral("request line exceeds %1 bytes").arg(maxLineSize));
            return;
        }
        if (client->bytesAvailable() <= 0)
            return;
    }
}

void LinkServer::handleLine(QLocalSocket *client, const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) {
        send(client, {{QStringLiteral("id"), QJsonValue()}, {QStringLiteral("ok"), false},
                      {QStringLiteral("error"), QStringLiteral("the request is not a JSON object")}});
        return;
    }
    const QJsonObject request = document.object();
    // A request without an id yields an undefined value, and inserting that into a QJsonObject
    // leaves the key out, so its answer carries no id either.
    const QJsonValue id = request.value(QStringLiteral("id"));
    const QJsonValue op = request.value(QStringLiteral("op"));
    if (!op.isString()) {
        send(client, {{QStringLiteral("id"), id}, {QStringLiteral("ok"), false},
                      {QStringLiteral("error"), QStringLiteral("the request names no \"op\"")}});
        return;
    }
    QPointer<QLocalSocket> target(client);
    QPointer<LinkServer> self(this);
    // The answer may come after the client or this server is gone, so the callback holds guarded
    // pointers and drops an answer nobody can receive.
    m_engine->handle(op.toString(), request, [self, target, id](const QJsonObject &answer) {
        if (!self || !target || !self->m_buffers.contains(target.data()))
            return;
        QJsonObject withId = answer;
        withId.insert(QStringLiteral("id"), id);
        self->send(target.data(), withId);
    });
}

void LinkServer::send(QLocalSocket *client, const QJsonObject &object)
{
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    client->write(line);
}

void LinkServer::broadcast(const QJsonObject &event)
{
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it)
        send(it.key(), event);
}
