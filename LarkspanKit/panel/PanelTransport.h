#pragma once

#include "async/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <optional>

// One fully built HTTP request.
struct PanelRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{30000};
};

// An HTTP answer, whatever its status.
struct PanelResponse
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// How Panel requests (and usage events) are performed. A 404 or 500 answer is a successful
// send(); only failing to get an HTTP answer at all is an error: NetworkError, or
// CancelledError when `token` was cancelled (which also stops the request in flight).
class PanelTransport
{
public:
    virtual ~PanelTransport() = default;
    virtual QCoro::Task<PanelResponse> send(PanelRequest request, CancelToken token) = 0;
};
