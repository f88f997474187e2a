#pragma once

// Process-wide switches of a screenshot run: false at launch, set once when the run starts and
// never cleared. Views read them where a picture must not depend on the machine it is made on.
namespace ProcessFlags {

// The process renders one scene into a picture: "Check for Updates…" is always enabled.
bool screenshotMode();
// Panel backgrounds draw a solid fill instead of the translucent material.
bool opaqueBackground();

void enterScreenshotMode(bool opaqueBackground);

} // namespace ProcessFlags
