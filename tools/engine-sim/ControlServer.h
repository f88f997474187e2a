#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>

class QLocalServer;
class QLocalSocket;
class SimEngine;

// The engine's end of the control socket: accepts only clients of its own user (SO_PEERCRED),
// reads one JSON object per line (at most maxLineSize bytes), hands each request to the engine
// and writes its answer with the request's id; events go to every client.
class ControlServer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxLineSize = 1024 * 1024;

    ControlServer(QString socketPath, SimEngine *engine, QObject *parent = nullptr);
    ~ControlServer() override;

    // Creates the socket's folder (0700) and listens; false with `error` set when another engine
    // already serves the socket or it cannot be created.
    bool listen(QString *error);
    // Stops listening (removing the socket) and closes every client.
    void close();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *client);
    void handleLine(QLocalSocket *client, const QByteArray &line);
    void send(QLocalSocket *client, const QJsonObject &object);
    void broadcast(const QJsonObject &event);
    void refuse(QLocalSocket *client, const QString &text);

    QString m_socketPath;
    SimEngine *m_engine;
    QLocalServer *m_server;
    QHash<QLocalSocket *, QByteArray> m_buffers;
};
