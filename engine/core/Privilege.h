#pragma once

// Whether this engine may carry traffic: it needs CAP_NET_ADMIN in its effective set (to make
// and configure the interface, its routes and its firewall table) and the TUN device. Without
// either it says "needsApproval" and refuses starts (docs/engine-privilege.md).
namespace Privilege {

bool hasNetworkAdmin();
bool hasTunDevice();
inline bool ready() { return hasNetworkAdmin() && hasTunDevice(); }

} // namespace Privilege
