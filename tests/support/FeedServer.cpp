#include "FeedServer.h"

#include <QTcpSocket>
#include <memory>

FeedServer::FeedServer(QObject *parent)
    : QObject(parent)
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FeedServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server.errorString()));
    connect(&m_server, &QTcpServer::newConnection, this, &FeedServer::onNewConnection);
}

QUrl FeedServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/linux/feed.json").arg(m_server.serverPort()));
}

QUrl FeedServer::unreachableURL()
{
    // A port that was free a moment ago; nothing listens on it after the server closes.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/linux/feed.json").arg(port));
}

void FeedServer::serve(const QByteArray &body, int status, const Headers &headers)
{
    m_body = body;
    m_status = status;
    m_headers = headers;
    m_holding = false;
}

void FeedServer::hold()
{
    m_holding = true;
}

void FeedServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            const bool answered = received->contains("\r\n\r\n");
            *received += socket->readAll();
            if (answered || !received->contains("\r\n\r\n"))
                return;
            ++m_requestCount;
            emit requested();
            if (m_holding)
                return;
            QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + " Feed\r\n";
            response += "Content-Type: application/json\r\n";
            response += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
            response += "Connection: close\r\n";
            for (const auto &[name, value] : m_headers)
                response += name + ": " + value + "\r\n";
            response += "\r\n";
            socket->write(response);
            socket->write(m_body);
            socket->disconnectFromHost();
        });
    }
}
