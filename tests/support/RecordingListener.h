#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// Another origin on 127.0.0.1 that keeps every byte it receives: the place a redirect points
// to, so that a test can tell whether anything of a request (a bearer token, a device code)
// ever reached it. It answers each request head "404 Not Found" and closes the connection.
class RecordingListener : public QObject
{
    Q_OBJECT

public:
    explicit RecordingListener(QObject *parent = nullptr);

    // "http://127.0.0.1:PORT" with `path` appended.
    QUrl url(const QString &path = QString()) const;

    int connections() const { return m_connections; }
    // Everything received so far, all connections in order of arrival.
    QByteArray received() const { return m_received; }

private:
    void onNewConnection();

    QTcpServer m_server;
    int m_connections = 0;
    QByteArray m_received;
};
