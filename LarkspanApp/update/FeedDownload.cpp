#include "update/FeedDownload.h"

#include "async/Errors.h"
#include "update/UpdateFeed.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

constexpr int maxRedirects = 5;
constexpr std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);

NetworkError networkError(QNetworkReply::NetworkError error, const QString &systemText)
{
    using Code = NetworkError::Code;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return NetworkError(Code::cannotConnect);
    case QNetworkReply::HostNotFoundError:
        return NetworkError(Code::cannotFindHost);
    case QNetworkReply::TimeoutError:
    // We abort only with a reason of our own, so an unexplained cancellation is the transfer
    // timeout.
    case QNetworkReply::OperationCanceledError:
        return NetworkError(Code::timedOut);
    case QNetworkReply::RemoteHostClosedError:
        return NetworkError(Code::connectionLost);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return NetworkError(Code::notConnected);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return NetworkError(Code::badURL);
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolFailure:
        return NetworkError(Code::badServerResponse);
    default:
        return NetworkError(Code::other, systemText);
    }
}

QString sentence(QString text)
{
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

} // namespace

bool FeedDownload::isAllowedSource(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    // Plain http cannot be tampered with only when it never leaves this computer.
    if (url.host() == u"localhost")
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QUrl FeedDownload::feedURL(const QString &text)
{
    if (text.trimmed().isEmpty())
        throw UpdateFeedError(QStringLiteral("No update feed is configured."));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw UpdateFeedError(QStringLiteral("The update feed address \u201C%1\u201D is not valid.").arg(text));
    if (!isAllowedSource(url))
        throw UpdateFeedError(QStringLiteral("The update feed address \u201C%1\u201D does not use https.").arg(text));
    return url;
}

FeedDownload::FeedDownload(QNetworkAccessManager *network, const QUrl &url, QObject *parent)
    : QObject(parent)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setTransferTimeout(int(transferTimeout.count()));

    m_reply = network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &FeedDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::redirected, this, &FeedDownload::onRedirected);
    // Queued: abort() finishes the reply synchronously, and our own aborts happen inside the
    // reply's signals; the result is reported once those have returned.
    connect(m_reply, &QNetworkReply::finished, this, &FeedDownload::onFinished, Qt::QueuedConnection);
}

FeedDownload::~FeedDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void FeedDownload::onReadyRead()
{
    if (m_reply)
        take(m_reply);
}

void FeedDownload::take(QNetworkReply *reply)
{
    if (!m_refusal.isEmpty())
        return;
    // Read at most one byte past the limit: enough to know the body is too large.
    m_body += reply->read(UpdateFeed::maxBytes + 1 - m_body.size());
    if (m_body.size() > UpdateFeed::maxBytes) {
        m_refusal = QStringLiteral("The update feed is larger than 1 MiB.");
        m_body.clear();
        if (reply->isRunning())
            reply->abort();
    }
}

void FeedDownload::onRedirected(const QUrl &url)
{
    if (isAllowedSource(url)) {
        emit m_reply->redirectAllowed();
        return;
    }
    m_refusal = QStringLiteral("The update feed redirected to \u201C%1\u201D, which does not use https.").arg(url.toDisplayString());
    m_reply->abort();
}

void FeedDownload::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();

    if (!m_refusal.isEmpty()) {
        emit failed(m_refusal);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        emit failed(QStringLiteral("The update feed answered with HTTP status %1.").arg(status.toInt()));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit failed(sentence(QStringLiteral("The update feed could not be loaded. ") + networkError(reply->error(), reply->errorString()).description()));
        return;
    }
    take(reply);
    if (!m_refusal.isEmpty()) {
        emit failed(m_refusal);
        return;
    }
    emit finished(m_body);
}
