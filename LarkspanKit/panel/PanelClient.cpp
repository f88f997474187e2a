#include "panel/PanelClient.h"

#include "async/Errors.h"
#include "panel/PanelProblem.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

QCoro::Task<QByteArray> post(std::shared_ptr<PanelTransport> transport, QUrl url, QByteArray body, CancelToken token)
{
    PanelRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.body = std::move(body);
    request.timeout = PanelClient::postTimeout;
    const PanelResponse response = co_await transport->send(std::move(request), token);
    if (!isSuccess(response.status))
        throw PanelProblem::from(response.body, response.status);
    co_return response.body;
}

// Whether a refused start came from a Panel that predates the newer DeviceInfo members.
bool refusedAsUnknownField(const PanelProblem &problem, const DeviceInfo &device)
{
    return problem.status == 400 && (device.osVersion() || device.loopback())
        && problem.detail.value_or(QString()).contains(QStringLiteral("unknown field"));
}

QCoro::Task<SignInStart> startSignInTask(std::shared_ptr<PanelTransport> transport, QUrl panel, DeviceInfo device,
                                         CancelToken token)
{
    const QUrl url = PanelClient::endpoint(panel, QStringLiteral("/device-sign-ins"));
    try {
        co_return SignInStart::decode(co_await post(transport, url, device.encoded(), token));
    } catch (const PanelProblem &problem) {
        if (!refusedAsUnknownField(problem, device))
            throw;
    }
    // co_await is not allowed inside a handler, so the single retry happens here.
    co_return SignInStart::decode(co_await post(transport, url, device.legacy().encoded(), token));
}

QCoro::Task<DeviceCredentials> pollTokenTask(std::shared_ptr<PanelTransport> transport, QUrl panel,
                                             QString deviceCode, CancelToken token)
{
    const QUrl url = PanelClient::endpoint(panel, QStringLiteral("/device-sign-ins/token"));
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("device_code"), deviceCode}}).toJson(QJsonDocument::Compact);
    co_return DeviceCredentials::decode(co_await post(transport, url, body, token));
}

QCoro::Task<void> removeDeviceTask(std::shared_ptr<PanelTransport> transport, QUrl panel, QString deviceToken,
                                   CancelToken token)
{
    PanelRequest request;
    request.url = PanelClient::endpoint(panel, QStringLiteral("/engine/device"));
    request.method = "DELETE";
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + deviceToken.toUtf8()}};
    request.timeout = PanelClient::removeTimeout;
    const PanelResponse response = co_await transport->send(std::move(request), token);
    if (!isSuccess(response.status))
        throw PanelProblem::from(response.body, response.status);
}

} // namespace

PanelClient::PanelClient(QUrl panel, std::shared_ptr<PanelTransport> transport)
    : m_panel(std::move(panel))
    , m_transport(std::move(transport))
{
}

QCoro::Task<SignInStart> PanelClient::startSignIn(DeviceInfo device, CancelToken token) const
{
    return startSignInTask(m_transport, m_panel, std::move(device), std::move(token));
}

QCoro::Task<DeviceCredentials> PanelClient::pollToken(QString deviceCode, CancelToken token) const
{
    return pollTokenTask(m_transport, m_panel, std::move(deviceCode), std::move(token));
}

QCoro::Task<void> PanelClient::removeDevice(QString deviceToken, CancelToken token) const
{
    return removeDeviceTask(m_transport, m_panel, std::move(deviceToken), std::move(token));
}

QUrl PanelClient::endpoint(const QUrl &panel, const QString &path)
{
    QString text = panel.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    text += QStringLiteral("/api/v1") + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw NetworkError(NetworkError::Code::badURL);
    return url;
}
