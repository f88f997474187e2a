#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

// One HTTP/1.1 request written byte for byte, with exactly the headers given, over a new
// connection to `origin` (an http URL of 127.0.0.1), and its answer; for the tests of panel-sim's
// strictness, which a client library would smooth over.
namespace RawHttp {

struct Answer
{
    int status = 0; // 0: no answer within 5 s per read
    QByteArray head;
    QByteArray body;
};

Answer exchange(const QUrl &origin, const QByteArray &method, const QByteArray &path, const QList<QByteArray> &headers,
                const QByteArray &body);

} // namespace RawHttp
