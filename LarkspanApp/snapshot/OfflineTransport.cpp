#include "snapshot/OfflineTransport.h"

#include "async/Errors.h"

QCoro::Task<PanelResponse> OfflineTransport::send(PanelRequest, CancelToken)
{
    throw NetworkError(NetworkError::Code::notConnected);
    co_return PanelResponse{};
}
