#pragma once

#include <string>

// Grants the tunnel engine's executable the one capability it needs (CAP_NET_ADMIN, for its TUN
// device) as a file capability, and nothing else to nothing else. Run as root through pkexec by
// brellow-grant-engine, so every check assumes the caller is hostile: the file must be the
// installed engine's exact path, a regular file (not a symbolic link), owned by root and writable
// by no one else, in folders that only root can change; the capability is written through a
// descriptor opened without following links and checked to be that same file.
namespace EngineGrant {

struct Result
{
    bool granted = false;
    std::string text; // what was done, or why it was refused
};

// Grants the capability to `path` when it is `enginePath` (the build's engine path) and passes
// every check.
Result grant(const std::string &path, const std::string &enginePath);

// The capability the file at `path` carries as the kernel stores it: true when its permitted and
// effective sets hold exactly CAP_NET_ADMIN.
bool holdsNetAdminOnly(const std::string &path);

} // namespace EngineGrant
