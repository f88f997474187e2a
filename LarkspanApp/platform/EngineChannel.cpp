#include "platform/EngineChannel.h"

#include "platform/EngineLineReader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

Q_LOGGING_CATEGORY(lcChannel, "app.brellow.Brellow.engine-link")

} // namespace

EngineChannel::EngineChannel(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

EngineChannel::~EngineChannel()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_opening)
        std::exchange(m_opening, {})->settle(false);
    failPending();
}

QString EngineChannel::checkFolder() const
{
    // The folder is what keeps other users away from the socket; a folder that others may
    // write to could hold an impostor's socket.
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return {};
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("The tunnel engine's folder %1 is not private to this user.").arg(folder);
    return {};
}

QString EngineChannel::checkPeer()
{
    struct ucred peer {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return QStringLiteral("The tunnel engine's user could not be checked.");
    if (peer.uid != ::geteuid())
        return QStringLiteral("The tunnel engine at %1 runs as another user.").arg(m_socketPath);
    m_peerPid = peer.pid;
    return {};
}

QCoro::Task<bool> EngineChannel::open()
{
    if (m_connected)
        co_return true;
    if (m_opening)
        co_return co_await m_opening->wait();

    const QString folderProblem = checkFolder();
    if (!folderProblem.isEmpty()) {
        m_problem = folderProblem;
        co_return false;
    }

    m_problem.clear();
    auto opening = PendingValue<bool>::create();
    m_opening = opening;
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, &EngineChannel::onConnected);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &EngineChannel::onSocketError);
    connect(m_socket, &QLocalSocket::disconnected, this, &EngineChannel::onDisconnected);
    connect(m_socket, &QLocalSocket::readyRead, this, &EngineChannel::onReadyRead);
    m_socket->connectToServer(m_socketPath);
    co_return co_await opening->wait();
}

void EngineChannel::onConnected()
{
    const QString peerProblem = checkPeer();
    auto opening = std::exchange(m_opening, {});
    if (!peerProblem.isEmpty()) {
        m_problem = peerProblem;
        QLocalSocket *socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        if (opening)
            opening->settle(false);
        return;
    }
    m_connected = true;
    m_problem.clear();
    m_reader.clear();
    if (opening)
        opening->settle(true);
}

void EngineChannel::onSocketError()
{
    if (m_connected)
        return; // a connected socket also reports disconnected(), handled there
    QLocalSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    // A missing or refused socket means no engine runs; other failures are worth a sentence.
    const auto error = socket->error();
    if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
        m_problem = QStringLiteral("The tunnel engine could not be reached: %1").arg(socket->errorString());
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (auto opening = std::exchange(m_opening, {}))
        opening->settle(false);
}

void EngineChannel::onDisconnected()
{
    if (!m_connected)
        return;
    QLocalSocket *socket = std::exchange(m_socket, nullptr);
    m_connected = false;
    m_reader.clear();
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
    }
    failPending();
    emit closed();
}

void EngineChannel::failPending()
{
    m_givenUp.clear(); // their answers cannot come any more
    for (QTimer *deadline : std::exchange(m_deadlines, {}))
        delete deadline;
    const auto pending = std::exchange(m_pending, {});
    for (const auto &answer : pending)
        answer->settle(std::nullopt);
}

void EngineChannel::dropConnection(const QString &problem)
{
    qCWarning(lcChannel, "dropping the connection to the tunnel engine: %s", qUtf8Printable(problem));
    m_problem = problem;
    if (m_socket)
        m_socket->abort();
    onDisconnected(); // in case abort() did not report it
}

void EngineChannel::close()
{
    if (m_connected) {
        m_socket->abort();
        onDisconnected();
    } else if (QLocalSocket *socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (auto opening = std::exchange(m_opening, {}))
        opening->settle(false);
}

void EngineChannel::onReadyRead()
{
    // The socket may be dropped while lines are handled; keep reading only from the same one.
    QPointer<QLocalSocket> socket = m_socket;
    while (socket && socket == m_socket && m_connected) {
        m_reader.append(socket->readAll());
        QByteArray line;
        EngineLineReader::Step step = EngineLineReader::Step::needMore;
        while (socket == m_socket && (step = m_reader.next(&line)) == EngineLineReader::Step::line)
            handleLine(line);
        if (socket != m_socket)
            return;
        if (step == EngineLineReader::Step::tooLong) {
            dropConnection(QStringLiteral("The tunnel engine sent a line longer than %1 bytes.").arg(maxLineSize));
            return;
        }
        if (socket->bytesAvailable() <= 0)
            return;
    }
}

void EngineChannel::handleLine(const QByteArray &line)
{
    EngineLine read = EngineLine::read(line);
    switch (read.kind) {
    case EngineLine::Kind::blank:
    case EngineLine::Kind::unaddressed:
        return;
    case EngineLine::Kind::notAnObject:
        dropConnection(QStringLiteral("The tunnel engine sent a line that is not a JSON object."));
        return;
    case EngineLine::Kind::event:
        emit eventReceived(read.object);
        return;
    case EngineLine::Kind::answer:
        if (const auto answer = m_pending.take(read.id)) {
            endDeadline(read.id);
            answer->settle(read.object);
        } else if (const LateAnswer late = m_givenUp.take(read.id)) {
            late(read.object);
        }
        return;
    }
}

void EngineChannel::endDeadline(qint64 id)
{
    if (QTimer *deadline = m_deadlines.take(id))
        deadline->deleteLater(); // its own timeout may be what runs now
}

bool EngineChannel::writeLine(const QJsonObject &object)
{
    if (!m_connected || !m_socket)
        return false;
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return m_socket->write(line) == line.size();
}

bool EngineChannel::post(const QString &op, QJsonObject fields)
{
    fields.insert(QStringLiteral("id"), m_nextId++);
    fields.insert(QStringLiteral("op"), op);
    return writeLine(fields);
}

QCoro::Task<std::optional<QJsonObject>> EngineChannel::request(QString op, QJsonObject fields,
                                                              std::chrono::milliseconds timeout, LateAnswer late)
{
    if (!m_connected)
        co_return std::nullopt;
    const qint64 id = m_nextId++;
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("op"), op);
    auto answer = PendingValue<Answer>::create();
    m_pending.insert(id, answer);
    if (!writeLine(fields)) {
        m_pending.remove(id);
        co_return std::nullopt;
    }
    if (timeout >= 0ms) {
        // Ended with the request: a limit left running after the answer would keep a timer
        // (and the late handler) alive for the whole limit, one for every request answered.
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        m_deadlines.insert(id, deadline);
        connect(deadline, &QTimer::timeout, this, [this, id, late = std::move(late)] {
            endDeadline(id);
            if (auto expired = m_pending.take(id)) {
                if (late)
                    m_givenUp.insert(id, late);
                expired->settle(std::nullopt);
            }
        });
        deadline->start(timeout);
    }
    // Only the answer is read after this point: the channel may be gone by then.
    co_return co_await answer->wait();
}
