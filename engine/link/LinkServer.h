#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>

class QLocalServer;
class QLocalSocket;
class LinkEngine;

// The engine's end of the control socket (the engine link of docs/engine-protocol.md): accepts only clients of its own user (SO_PEERCRED),
// reads one JSON object per line (at most maxLineSize bytes), hands each request to the engine
// and writes its answer with the request's id; events go to every client.
class LinkServer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxLineSize = 1024 * 1024;

    LinkServer(QString socketPath, LinkEngine *engine, QObject *parent = nullptr);
    ~LinkServer() override;

    // Makes sure the socket's folder is private (see PrivateFolder), takes the lock file beside
    // the socket (<socket>.lock, flock) and listens; false with `error` set when another engine
    // holds the lock or serves the socket, or the folder cannot be used.
    bool listen(QString *error);
    // Stops listening (removing the socket), gives up the lock and closes every client.
    void close();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *client);
    void handleLine(QLocalSocket *client, const QByteArray &line);
    void send(QLocalSocket *client, const QJsonObject &object);
    void broadcast(const QJsonObject &event);
    void refuse(QLocalSocket *client, const QString &text);
    void releaseLock();

    QString m_socketPath;
    LinkEngine *m_engine;
    QLocalServer *m_server;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    int m_lockFd = -1;
};
