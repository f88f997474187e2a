#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP/1.1 server on 127.0.0.1 that answers every GET with the response set last: the
// update feed as tests need it, including broken and hostile ones. Each connection carries one
// request and is closed after the answer.
class FeedServer : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit FeedServer(QObject *parent = nullptr);

    // The feed's address on this server.
    QUrl url() const;
    // An http address on 127.0.0.1 where nothing listens.
    static QUrl unreachableURL();

    // Answers the following requests with `status`, `headers` and `body`.
    void serve(const QByteArray &body, int status = 200, const Headers &headers = {});
    // Reads the following requests and never answers them.
    void hold();

    int requestCount() const { return m_requestCount; }

signals:
    void requested();

private:
    void onNewConnection();

    QTcpServer m_server;
    int m_status = 200;
    Headers m_headers;
    QByteArray m_body;
    bool m_holding = false;
    int m_requestCount = 0;
};
