#pragma once

#include <QString>

// The folders an engine keeps its socket and its state in. A folder it creates is made 0700.
// A folder that already exists is used as it is, never re-moded (it may be a home folder or
// /tmp), and only when it belongs to this user and nobody else may write to it: whoever can
// write to it could replace the socket or the state files.
namespace PrivateFolder {

// Creates `path` (and any missing parent, each 0700) or checks the existing one; false with a
// sentence in `error` when it cannot be used.
bool use(const QString &path, QString *error);

} // namespace PrivateFolder
