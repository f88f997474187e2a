#pragma once

#include "platform/EngineLineReader.h"
#include "platform/PendingValue.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

class QLocalSocket;

// The control connection to the tunnel engine: a Unix socket carrying one compact JSON object
// per line. Requests carry an "id" that their answer echoes; lines with "event" are pushed by
// the engine. Before anything is sent the channel checks that the socket's folder is private
// and that the engine on the other end runs as this user, because start options carry secrets.
class EngineChannel : public QObject
{
    Q_OBJECT

public:
    // The longest line accepted from the engine. It is larger than the engine's bound for
    // requests (1 MiB) because status documents of big Networks travel base64-encoded.
    static constexpr qsizetype maxLineSize = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds noTimeout{-1};
    // Takes an answer that came after its request was given up on.
    using LateAnswer = std::function<void(const QJsonObject &answer)>;

    explicit EngineChannel(QString socketPath, QObject *parent = nullptr);
    ~EngineChannel() override;

    QString socketPath() const { return m_socketPath; }
    bool isConnected() const { return m_connected; }
    // Why the last attempt to connect failed or the connection was dropped by this side;
    // empty when the engine simply is not running.
    QString problem() const { return m_problem; }
    // The process id of the engine on the other end (from the socket's credentials), 0 when
    // not connected.
    qint64 peerPid() const { return m_connected ? m_peerPid : 0; }

    // Connects when not connected; true once connected to an engine that passed the checks.
    QCoro::Task<bool> open();
    // Sends one request and gives its answer, or nothing when there is no connection, the
    // connection is lost first, or `timeout` passes. When the answer comes after the timeout (on
    // the same connection), it goes to `late`.
    QCoro::Task<std::optional<QJsonObject>> request(QString op, QJsonObject fields = {},
                                                    std::chrono::milliseconds timeout = noTimeout, LateAnswer late = {});
    // Sends one request and drops its answer; false when there is no connection.
    bool post(const QString &op, QJsonObject fields = {});
    // Drops the connection (or the attempt to make one). The channel never connects by itself:
    // its owner says when to try again.
    void close();

signals:
    void closed();
    void eventReceived(const QJsonObject &event);

private:
    using Answer = std::optional<QJsonObject>;

    void onConnected();
    void onSocketError();
    void onDisconnected();
    void onReadyRead();
    void handleLine(const QByteArray &line);
    void dropConnection(const QString &problem);
    void failPending();
    void endDeadline(qint64 id);
    QString checkFolder() const;
    QString checkPeer();
    bool writeLine(const QJsonObject &object);

    QString m_socketPath;
    QLocalSocket *m_socket = nullptr;
    bool m_connected = false;
    qint64 m_peerPid = 0;
    QString m_problem;
    EngineLineReader m_reader{maxLineSize};
    qint64 m_nextId = 1;
    QHash<qint64, std::shared_ptr<PendingValue<Answer>>> m_pending;
    QHash<qint64, LateAnswer> m_givenUp; // requests whose time ran out, by id, until their answer comes
    QHash<qint64, QTimer *> m_deadlines; // the running time limits of pending requests, by id
    std::shared_ptr<PendingValue<bool>> m_opening;
};
