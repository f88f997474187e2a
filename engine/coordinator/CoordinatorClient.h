#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

class QNetworkAccessManager;

// The engine's requests to the Panel's coordinator (docs/engine-protocol.md, "The coordinator"),
// with the transport rules of the application: the bearer token only in "Authorization" (never
// in a URL), "Accept: application/json", no redirect followed, every request bounded in time
// (10 s) and in the size of its answer (1 MiB). Plain http only to loopback and private-network
// addresses (a Panel on this computer or its LAN); anything else must be https.
class CoordinatorClient
{
public:
    static constexpr int timeoutMs = 10000;
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;

    struct Answer
    {
        int status = 0;         // 0: no answer (with `problem` saying why)
        QJsonObject body;
        QString problem;        // empty for a 2xx; else what went wrong, for the log and the user
        bool ok() const { return status >= 200 && status < 300; }
    };

    explicit CoordinatorClient(QNetworkAccessManager *network);

    // Whether requests may go to this base URL at all.
    static bool isAllowed(const QUrl &base);

    QCoro::Task<Answer> registerDevice(QUrl coordinator, QString bearer, QJsonObject registration);
    QCoro::Task<Answer> fetchMap(QUrl coordinator, QString deviceToken);
    // DELETE {panel}/api/v1/engine/device: the Panel removes this device.
    QCoro::Task<Answer> removeDevice(QUrl panel, QString deviceToken);

private:
    QCoro::Task<Answer> send(QByteArray method, QUrl url, QString bearer, QByteArray body);

    QNetworkAccessManager *m_network;
};
