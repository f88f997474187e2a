#pragma once

#include "Faults.h"
#include "SignInStore.h"
#include "SimResponse.h"

#include <QAbstractHttpServer>
#include <QJsonArray>

class QHttpServerRequest;
class QTcpSocket;

// The HTTP side of the simulator. It listens on two origins, as a Panel whose verification
// pages live on another site than its API: the API origin routes each request to the Panel
// API, the sample Network, the usage collector or the admin API under /sim/; the page origin
// serves only the verification page and its posts. The injected faults (dropped connections,
// forced answers, redirects, delays) apply to every endpoint but the admin API.
class PanelServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    // `baseURL` and `pageURL`: "http://127.0.0.1:PORT" of the two listeners, the second on
    // `pagePort`.
    PanelServer(QString baseURL, QString pageURL, quint16 pagePort, bool verbose, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // The endpoint's name for counting and faults, or empty for the admin API.
    static QString endpointName(const QString &method, const QString &path);
    SimResponse route(const QString &method, const QString &path, const QHttpServerRequest &request);
    SimResponse api(const QString &method, const QString &path, const QHttpServerRequest &request);
    SimResponse admin(const QString &method, const QString &path, const QByteArray &body);
    SimResponse page(const QString &method, const QString &path, const QHttpServerRequest &request);
    static SimResponse redirectAnswer(const Faults::Redirect &redirect);
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const SimResponse &response, int delayMs);
    void log(const QString &method, const QString &path, const QString &outcome) const;

    QString m_baseURL;
    quint16 m_pagePort;
    bool m_verbose;
    Coordinator m_coordinator;
    SignInStore m_signIns;
    Faults m_faults;
    QJsonArray m_usageEvents;
};
