#pragma once

#include "async/CancelToken.h"
#include "panel/DeviceCredentials.h"
#include "panel/DeviceInfo.h"
#include "panel/PanelTransport.h"
#include "panel/SignInStart.h"

#include <QCoroTask>
#include <QUrl>
#include <memory>

// The program's whole view of the Panel's HTTP API: start a device sign-in, fetch its
// credentials once approved, and remove a device. Every answer outside 200-299 fails with a
// PanelProblem; failing to get an answer fails with NetworkError (or CancelledError when the
// token is cancelled, which also stops the request in flight); a reply that does not decode
// fails with DecodingError. The operations copy what they need, so a task may outlive the
// client it came from.
class PanelClient
{
public:
    PanelClient(QUrl panel, std::shared_ptr<PanelTransport> transport);

    const QUrl &panel() const { return m_panel; }

    // POST /device-sign-ins. An older Panel that refuses the newer members (400, detail with
    // "unknown field") is asked once more with `device.legacy()`.
    QCoro::Task<SignInStart> startSignIn(DeviceInfo device, CancelToken token = CancelToken()) const;
    // POST /device-sign-ins/token: one token request.
    QCoro::Task<DeviceCredentials> pollToken(QString deviceCode, CancelToken token = CancelToken()) const;
    // DELETE /engine/device, authorised by the device's own token.
    QCoro::Task<void> removeDevice(QString deviceToken, CancelToken token = CancelToken()) const;

    // `path` under the Panel's API prefix: the base without its trailing slashes, "/api/v1",
    // then `path`, joined as text. Throws NetworkError(badURL) when that is no absolute URL.
    static QUrl endpoint(const QUrl &panel, const QString &path);

    static constexpr std::chrono::milliseconds postTimeout{30000};
    static constexpr std::chrono::milliseconds removeTimeout{10000};

private:
    QUrl m_panel;
    std::shared_ptr<PanelTransport> m_transport;
};
