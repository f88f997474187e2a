#pragma once

#include "panel/PanelTransport.h"

#include <QPointer>

class QNetworkAccessManager;

// The production transport, over one QNetworkAccessManager shared by the whole process.
// The request's timeout becomes the transfer timeout (an idle timeout, like the platform's).
// Nothing is followed or repeated behind the caller's back: a redirect (3xx, with or without
// "Location") is returned as the answer, and no request but a GET or HEAD is ever sent twice.
// An answer whose body grows past `maxBodyBytes` is cut off and fails as a bad server response.
class NetworkTransport : public PanelTransport
{
public:
    // No Panel record comes near this; a body is held in memory whole before it is decoded, so
    // a Panel that sends without end must not be able to use up the memory.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    // Uses `manager`, or the process-wide shared one.
    explicit NetworkTransport(QNetworkAccessManager *manager = nullptr);

    // The process's one manager, created on first use in the calling (main) thread.
    static QNetworkAccessManager *sharedManager();

    QCoro::Task<PanelResponse> send(PanelRequest request, CancelToken token) override;

private:
    QPointer<QNetworkAccessManager> m_manager;
};
