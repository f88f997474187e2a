#include "panel/NetworkTransport.h"

#include "async/Errors.h"

#include <QCoroNetworkReply>
#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// A request body that Qt may rewind only after an answer has arrived. Qt's HTTP stack sends a
// request again on a new connection when the old one closes before any answer, and for that it
// rewinds the body; with this one it cannot, so the request fails instead: a request that
// reached the Panel (which may have acted on it: created a device code, issued credentials,
// removed a device) is never sent twice. Qt also rewinds the body on a 307 or 308 answer,
// before it looks at the redirect policy; that rewind is allowed (the redirect is not
// followed). Qt asks for a rewind in the reply's thread, after the answer's head, so the reply
// already has its status then.
class UnrepeatableBody : public QIODevice
{
public:
    explicit UnrepeatableBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void setReply(QNetworkReply *reply) { m_reply = reply; }

    bool isSequential() const override { return true; }
    bool reset() override
    {
        if (!m_reply || !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return false;
        m_position = 0;
        return true;
    }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_position; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_bytes.size()) - m_position);
        std::memcpy(data, m_bytes.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
    QPointer<QNetworkReply> m_reply;
};

// A reply that finished with `error` without our cancelling it, as the caller sees it; nothing
// when the reply is an HTTP answer after all.
std::optional<NetworkError> transportFailure(QNetworkReply::NetworkError error, bool hasStatus, const QString &text)
{
    using E = QNetworkReply::NetworkError;
    using C = NetworkError::Code;
    switch (error) {
    case E::NoError:
        // Something answered, but not over HTTP.
        return hasStatus ? std::nullopt : std::optional(NetworkError(C::badServerResponse));
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
        return NetworkError(C::cannotConnect, text);
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return NetworkError(C::connectionLost, text);
    case E::HostNotFoundError:
    case E::ProxyNotFoundError:
        return NetworkError(C::cannotFindHost, text);
    case E::TimeoutError:
    case E::ProxyTimeoutError:
    case E::OperationCanceledError: // the transfer timeout aborts the reply
        return NetworkError(C::timedOut, text);
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
        return NetworkError(C::notConnected, text);
    case E::ProtocolUnknownError:
        return NetworkError(C::badURL, text);
    case E::ContentReSendError: // the connection closed before an answer (see UnrepeatableBody)
        return NetworkError(C::connectionLost, text);
    default:
        break;
    }
    const int value = int(error);
    if (value < 200)
        return NetworkError(C::other, text); // network layer and proxy errors
    // Content and server errors come with the HTTP status: they are answers, not failures.
    if (hasStatus)
        return std::nullopt;
    if (error == E::ProtocolFailure)
        return NetworkError(C::badServerResponse, text);
    return NetworkError(C::other, text);
}

} // namespace

NetworkTransport::NetworkTransport(QNetworkAccessManager *manager)
    : m_manager(manager ? manager : sharedManager())
{
}

QNetworkAccessManager *NetworkTransport::sharedManager()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager;
        // Lives as long as the application; without one (a bare test), until exit.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

QCoro::Task<PanelResponse> NetworkTransport::send(PanelRequest request, CancelToken token)
{
    token.throwIfCancelled();
    if (!m_manager)
        throw NetworkError(NetworkError::Code::notConnected);

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    // A redirect is an answer like any other: following one would carry the request's headers
    // (a bearer token) and body (a device code) to an origin nobody checked.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    const bool safeMethod = request.method == "GET" || request.method == "HEAD";
    if (safeMethod && !request.body) {
        // Qt may send these again on a new connection when the one it used closes before any
        // answer; they change nothing (no Panel request is one of them).
        reply.reset(request.method == "GET" ? m_manager->get(networkRequest) : m_manager->head(networkRequest));
    } else {
        // Everything else streams its body (an empty one for a DELETE, sent as
        // "Content-Length: 0") from a body Qt cannot rewind to send the request a second time:
        // a removal the Panel carried out and then lost the connection of must not come again
        // either, or its answer would say the device token is unknown.
        const QByteArray bytes = request.body.value_or(QByteArray());
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new UnrepeatableBody(bytes);
        if (request.method == "POST")
            reply.reset(m_manager->post(networkRequest, body));
        else
            reply.reset(m_manager->sendCustomRequest(networkRequest, request.method, body));
        body->setParent(reply.get()); // read until the reply ends, deleted with it
        body->setReply(reply.get());
    }

    // Shared with the handler, which may outlive this frame until the reply is deleted.
    auto cancelledByUs = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // Abort from the event loop, never inside the caller of cancel(): the reply's end resumes
    // this coroutine, which must not run in the middle of another operation.
    token.onCancel(raw, [raw, cancelledByUs] {
        *cancelledByUs = true;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    // Cut off a body past the bound as soon as its length is announced or reached.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64 total) {
        if (*tooLarge || (received <= maxBodyBytes && total <= maxBodyBytes))
            return;
        *tooLarge = true;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();

    if (*cancelledByUs || token.isCancelled())
        throw CancelledError();
    if (*tooLarge || raw->bytesAvailable() > maxBodyBytes)
        throw NetworkError(NetworkError::Code::badServerResponse);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (auto failure = transportFailure(raw->error(), status.isValid(), raw->errorString()))
        throw *failure;

    PanelResponse response;
    response.status = status.toInt();
    response.headers = raw->rawHeaderPairs();
    response.body = raw->readAll();
    co_return response;
}
