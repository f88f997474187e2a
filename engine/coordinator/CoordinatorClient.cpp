/*
 * Sends the engine's HTTP requests to the Panel and turns whatever comes back into one Answer. The
 * three public requests build their URL with endpoint() and hand it to send(), which checks the
 * address, adds the bearer token, waits for the reply and judges it. Failures are reported in the
 * Answer, with a status outside 2xx and a sentence in `problem`, so callers test ok() before they
 * use the body.
 */
#include "CoordinatorClient.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// Trailing slashes of the base path go first, so a base path of "/panel/" plus
// "/api/v1/engine/map" gives "/panel/api/v1/engine/map" with no double slash. A query or fragment
// of the base is dropped.
QUrl endpoint(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Prefers "detail" to "title" and cuts the text to 200 characters, since it goes to logs and
// status. Empty when neither is a string; send() then names the HTTP status alone.
QString problemText(const QJsonObject &problem)
{
    const QString detail = problem.value(QStringLiteral("detail")).toString();
    return (detail.isEmpty() ? problem.value(QStringLiteral("title")).toString() : detail).left(200);
}

} // namespace

CoordinatorClient::CoordinatorClient(QNetworkAccessManager *network)
    : m_network(network)
{
}

bool CoordinatorClient::isAllowed(const QUrl &base)
{
    if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty())
        return false;
    if (base.scheme() == u"https")
        return true;
    if (base.scheme() != u"http")
        return false;
    if (base.host() == u"localhost")
        return true;
    // A host name other than localhost does not parse as an address, and a null QHostAddress is in
    // no subnet, so plain http to a name is refused without a lookup.
    const QHostAddress host(base.host());
    return host.isLoopback() || host.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8)
        || host.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12)
        || host.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16)
        || host.isInSubnet(QHostAddress(QStringLiteral("fc00::")), 7);
}

// The arguments are taken by value because the coroutine outlives the caller's temporaries once it
// suspends.
QCoro::Task<CoordinatorClient::Answer> CoordinatorClient::send(QByteArray method, QUrl url, QString bearer, QByteArray body)
{
    Answer answer;
    // Checked on the final URL and before the token is put into a header, so a refused address
    // gets no connection at all.
    if (!isAllowed(url)) {
        answer.problem = QStringLiteral("the Panel's address is not one the engine may send credentials to");
        co_return answer;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A 3xx comes back as an ordinary answer, so the Authorization header is not carried on to
    // another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, body);
    QPointer<QNetworkReply> guard(reply);
    // An answer over the bound is cut off where it crosses it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxAnswerBytes || total > maxAnswerBytes)
            reply->abort();
    });
    co_await qCoro(reply).waitForFinished();
    // The reply can be destroyed during the wait, for instance along with its network manager;
    // from here it may be touched only if the guard still holds it.
    if (!guard) {
        answer.problem = QStringLiteral("the request was abandoned");
        co_return answer;
    }
    reply->deleteLater();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->bytesAvailable() > maxAnswerBytes ? QByteArray() : reply->readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    answer.body = document.object();
    if (answer.status == 0) {
        // A transfer timeout and the abort for size both end as a cancelled operation, hence one
        // sentence for the two.
        answer.problem = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError
            ? QStringLiteral("the Panel did not answer within %1 seconds (or answered too much)").arg(timeoutMs / 1000)
            : QStringLiteral("cannot reach the Panel: %1").arg(reply->errorString());
    } else if (answer.status >= 300 && answer.status < 400) {
        answer.problem = QStringLiteral("the Panel redirected the request (HTTP %1); it was not followed").arg(answer.status);
    } else if (!answer.ok()) {
        const QString text = problemText(answer.body);
        // The Panel's text is inserted last, so a "%1" inside it is not taken for a placeholder.
        answer.problem = text.isEmpty() ? QStringLiteral("the Panel refused the request (HTTP %1)").arg(answer.status)
                                        : QStringLiteral("the Panel refused the request (HTTP %1): %2").arg(answer.status).arg(text);
    } else if (answer.status != 204 && !document.isObject()) {
        // A 204 has no body and passes. Any other 2xx without an object, including one cut short,
        // gets status 0 so that ok() turns false.
        answer.problem = QStringLiteral("the Panel's answer is not a JSON object");
        answer.status = 0;
    }
    co_return answer;
}

QCoro::Task<CoordinatorClient::Answer> CoordinatorClient::registerDevice(QUrl coordinator, QString bearer, QJsonObject registration)
{
    const QByteArray body = QJsonDocument(registration).toJson(QJsonDocument::Compact);
    const QUrl url = endpoint(coordinator, QStringLiteral("/api/v1/engine/register"));
    co_return co_await send(QByteArrayLiteral("POST"), url, bearer, body);
}

QCoro::Task<CoordinatorClient::Answer> CoordinatorClient::fetchMap(QUrl coordinator, QString deviceToken)
{
    const QUrl url = endpoint(coordinator, QStringLiteral("/api/v1/engine/map"));
    co_return co_await send(QByteArrayLiteral("GET"), url, deviceToken, QByteArray());
}

QCoro::Task<CoordinatorClient::Answer> CoordinatorClient::removeDevice(QUrl panel, QString deviceToken)
{
    const QUrl url = endpoint(panel, QStringLiteral("/api/v1/engine/device"));
    co_return co_await send(QByteArrayLiteral("DELETE"), url, deviceToken, QByteArray());
}
