#pragma once

#include "panel/PanelTransport.h"

// A transport that never reaches the network: every request fails as "not connected". Runs that
// must not talk to any Panel (screenshots) build their model over it.
class OfflineTransport final : public PanelTransport
{
public:
    QCoro::Task<PanelResponse> send(PanelRequest request, CancelToken token) override;
};
