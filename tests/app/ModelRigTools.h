#pragma once

// A few additions to ModelRig for the model tests that need more than it gives: Panels to trust
// besides panel-sim, Accounts stored as a sign-in would have stored them, a Network of the
// test's choosing in engine-sim's status, the collector for usage events, and the port of a
// sign-in's loopback listener.

#include "FeedServer.h"
#include "ModelRig.h"
#include "accounts/AccountStore.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUuid>

namespace ModelRigTools {

// Panels the model trusts besides the rig's panel-sim (the model reads the list at each use).
inline void trustPanels(const ModelRig &rig, const QStringList &extra)
{
    qputenv("BRELLOW_EXTRA_PANELS", (QStringList{rig.panel.baseURL().toString()} + extra).join(u',').toUtf8());
}

// Usage events of the model go to panel-sim's collector. Call before makeModel(); the model
// sends them only while the user has not turned them off, which is the default.
inline void collectUsage(const ModelRig &rig)
{
    qputenv("BRELLOW_ANALYTICS_URL", rig.panel.url(QStringLiteral("/sim/usage")).toString().toUtf8());
}

// The "event" of every usage event the collector has received, oldest first.
inline QStringList usageEvents(ModelRig &rig)
{
    QStringList events;
    for (const QJsonValue &event : rig.panel.usageEvents())
        events << event.toObject().value(QStringLiteral("event")).toString();
    return events;
}

// An Account in the rig's keyring, as a sign-in at `panelURL` would have stored it.
inline Account storeAccount(ModelRig &rig, const QString &panelURL, bool ownState, const QString &created)
{
    Account account;
    account.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    account.panelURL = panelURL;
    account.deviceID = QStringLiteral("device-") + account.id.left(8);
    account.deviceToken = QStringLiteral("token-") + account.id.left(8);
    account.created = QDateTime::fromString(created, Qt::ISODate);
    account.ownState = ownState;
    AccountStore(rig.keyring).save(account);
    return account;
}

// One Device of a Network document: online or not, and its connection kind ("" for none).
struct NetworkDevice
{
    bool online;
    QString connection;
};

// The Network document engine-sim fetches from a local Panel ({panel}/sim/network) and turns
// into its status: these Devices, no Services.
inline QByteArray networkDocument(const QList<NetworkDevice> &devices)
{
    QJsonArray list;
    int index = 0;
    for (const NetworkDevice &device : devices) {
        const QString name = QStringLiteral("device-%1").arg(++index);
        QJsonObject object{{QStringLiteral("name"), name},
                           {QStringLiteral("dns_name"), name + QStringLiteral(".icons.lk.internal")},
                           {QStringLiteral("address"), QStringLiteral("100.64.1.%1").arg(index)},
                           {QStringLiteral("os"), QStringLiteral("linux")},
                           {QStringLiteral("online"), device.online}};
        if (!device.connection.isEmpty())
            object.insert(QStringLiteral("connection"), device.connection);
        list.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("network_domain"), QStringLiteral("icons.lk.internal")},
                                     {QStringLiteral("devices"), list},
                                     {QStringLiteral("services"), QJsonArray()}})
        .toJson(QJsonDocument::Compact);
}

// The base URL of a FeedServer, which answers every GET (engine-sim's /sim/network included)
// with the body it was given: a "Panel" whose Network the test chooses.
inline QString panelURLOf(const FeedServer &server)
{
    return server.url().adjusted(QUrl::RemovePath).toString();
}

// The port of the loopback listener the sign-in `userCode` offered, as panel-sim's verification
// page shows it to the browser; none when it offered none or the page could not be had.
inline std::optional<quint16> loopbackPort(ModelRig &rig, const QString &userCode)
{
    QNetworkAccessManager manager;
    // The verification page lives on the Panel's page origin, not on its API's.
    QUrl page = rig.panel.pageURL();
    page.setPath(QStringLiteral("/device"));
    page.setQuery(QStringLiteral("user_code=") + userCode);
    QNetworkRequest request(page);
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QString html = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    static const QRegularExpression portPattern(QStringLiteral("\"loopback_port\"\\s*:\\s*(\\d+)"));
    const QRegularExpressionMatch match = portPattern.match(html);
    if (!match.hasMatch())
        return std::nullopt;
    return quint16(match.captured(1).toUInt());
}

// Whether something accepts TCP connections on 127.0.0.1:`port` (answered within 5 s).
inline bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(5000);
    socket.abort();
    return connected;
}

} // namespace ModelRigTools
