#pragma once

#include <QString>

// The installed list of third-party components and their licences (packaging/Licenses.txt,
// installed as share/brellow/Licenses.txt).
namespace LicencesFile {

inline constexpr char relativePath[] = "brellow/Licenses.txt";

// The file beside this installation (../share/brellow/ from the executable's folder, which is
// also where the build tree keeps a copy), else the first in the XDG data folders; empty when
// there is none.
QString path();

} // namespace LicencesFile
