#pragma once

#include "Faults.h"
#include "SignInStore.h"
#include "SimResponse.h"

#include <QAbstractHttpServer>
#include <QJsonArray>

class QHttpServerRequest;
class QTcpSocket;

// The HTTP side of the simulator: routes each request to the Panel API, the verification
// page, the sample Network, the usage collector or the admin API under /sim/, and applies the
// injected faults (dropped connections, forced answers, delays) to the non-admin endpoints.
class PanelServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    PanelServer(QString baseURL, bool verbose, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // The endpoint's name for counting and faults, or empty for the admin API.
    static QString endpointName(const QString &method, const QString &path);
    SimResponse route(const QString &method, const QString &path, const QHttpServerRequest &request);
    SimResponse admin(const QString &method, const QString &path, const QByteArray &body);
    SimResponse page(const QString &method, const QString &path, const QHttpServerRequest &request);
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const SimResponse &response, int delayMs);
    void log(const QString &method, const QString &path, const QString &outcome) const;

    QString m_baseURL;
    bool m_verbose;
    SignInStore m_signIns;
    Faults m_faults;
    QJsonArray m_usageEvents;
};
