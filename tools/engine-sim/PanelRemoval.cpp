#include "PanelRemoval.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace PanelRemoval {

namespace {

// The problem body's detail, else its title; empty when the body is no problem.
QString problemText(const QByteArray &body)
{
    const QJsonObject problem = QJsonDocument::fromJson(body).object();
    const QString detail = problem.value(QStringLiteral("detail")).toString();
    return detail.isEmpty() ? problem.value(QStringLiteral("title")).toString() : detail;
}

QString outcome(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300)
        return {};
    if (status >= 300 && status < 400)
        return QStringLiteral("the Panel redirected the removal of this device (HTTP %1); it was not followed").arg(status);
    if (status != 0) {
        const QString text = problemText(reply->readAll()).left(200);
        return text.isEmpty() ? QStringLiteral("the Panel refused to remove this device (HTTP %1)").arg(status)
                              : QStringLiteral("the Panel refused to remove this device (HTTP %1): %2").arg(status).arg(text);
    }
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return QStringLiteral("the Panel did not answer within %1 seconds").arg(timeoutMs / 1000);
    return QStringLiteral("cannot reach the Panel: %1").arg(reply->errorString());
}

} // namespace

bool isLocalPanel(const QUrl &panel)
{
    const QString host = panel.host();
    return panel.isValid() && panel.scheme() == u"http" && (host == u"127.0.0.1" || host == u"localhost" || host == u"::1");
}

void remove(QNetworkAccessManager *network, QObject *context, const QUrl &panel, const QString &deviceToken,
            std::function<void(QString problem)> done)
{
    QUrl url = panel;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/v1/engine/device"));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + deviceToken.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = network->deleteResource(request);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(outcome(reply));
    });
}

} // namespace PanelRemoval
