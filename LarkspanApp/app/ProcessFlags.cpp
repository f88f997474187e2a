#include "app/ProcessFlags.h"

namespace {
bool g_screenshotMode = false;
bool g_opaqueBackground = false;
} // namespace

bool ProcessFlags::screenshotMode()
{
    return g_screenshotMode;
}

bool ProcessFlags::opaqueBackground()
{
    return g_opaqueBackground;
}

void ProcessFlags::enterScreenshotMode(bool opaqueBackground)
{
    g_screenshotMode = true;
    g_opaqueBackground = opaqueBackground;
}
