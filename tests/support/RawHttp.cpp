#include "RawHttp.h"

#include <QHostAddress>
#include <QTcpSocket>

RawHttp::Answer RawHttp::exchange(const QUrl &origin, const QByteArray &method, const QByteArray &path,
                                  const QList<QByteArray> &headers, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(origin.port()));
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(origin.port()) + "\r\n";
    for (const QByteArray &header : headers)
        request += header + "\r\n";
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);

    QByteArray received;
    Answer answer;
    for (;;) {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end >= 0) {
            answer.head = received.left(end);
            qsizetype length = 0;
            for (const QByteArray &line : answer.head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (received.size() >= end + 4 + length) {
                answer.body = received.mid(end + 4, length);
                answer.status = answer.head.mid(9, 3).toInt();
                return answer;
            }
        }
        if (!socket.waitForReadyRead(5000))
            return {};
        received += socket.readAll();
    }
}
