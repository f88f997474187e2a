// brellow-grant-engine: run through pkexec (the polkit action app.brellow.Brellow.grant-engine)
// to give the installed tunnel engine CAP_NET_ADMIN. It takes no path from anyone but the build:
// an argument, when given, must name that same file.

#include "BuildSettings.h"
#include "EngineGrant.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char *argv[])
{
    const std::string enginePath = BuildSettings::enginePath;
    if (argc > 2) {
        std::fprintf(stderr, "usage: brellow-grant-engine [%s]\n", enginePath.c_str());
        return 2;
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "brellow-grant-engine: must run as root (through pkexec)\n");
        return 1;
    }
    const std::string path = argc == 2 ? std::string(argv[1]) : enginePath;
    const EngineGrant::Result result = EngineGrant::grant(path, enginePath);
    std::fprintf(result.granted ? stdout : stderr, "brellow-grant-engine: %s\n", result.text.c_str());
    return result.granted ? 0 : 1;
}
