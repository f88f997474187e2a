#include "panel/NetworkTransport.h"

#include "async/Errors.h"

#include <QCoroNetworkReply>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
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

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.method == "GET" && !request.body)
        reply.reset(m_manager->get(networkRequest));
    else if (request.method == "DELETE" && !request.body)
        reply.reset(m_manager->deleteResource(networkRequest));
    else if (request.method == "POST")
        reply.reset(m_manager->post(networkRequest, request.body.value_or(QByteArray())));
    else if (request.body)
        reply.reset(m_manager->sendCustomRequest(networkRequest, request.method, *request.body));
    else
        reply.reset(m_manager->sendCustomRequest(networkRequest, request.method));

    // Shared with the handler, which may outlive this frame until the reply is deleted.
    auto cancelledByUs = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // Abort from the event loop, never inside the caller of cancel(): the reply's end resumes
    // this coroutine, which must not run in the middle of another operation.
    token.onCancel(raw, [raw, cancelledByUs] {
        *cancelledByUs = true;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();

    if (*cancelledByUs || token.isCancelled())
        throw CancelledError();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (auto failure = transportFailure(raw->error(), status.isValid(), raw->errorString()))
        throw *failure;

    PanelResponse response;
    response.status = status.toInt();
    response.headers = raw->rawHeaderPairs();
    response.body = raw->readAll();
    co_return response;
}
