#pragma once

class QWindow;

// Asks the window system to show a window on every workspace (virtual desktop). On X11 the
// window becomes sticky (EWMH: _NET_WM_DESKTOP 0xFFFFFFFF and _NET_WM_STATE_STICKY); Wayland
// gives clients no such request, so elsewhere this does nothing (docs/windows.md).
namespace WorkspaceHints {

// Call it before each show of a hidden window (a window manager reads the properties when it
// maps the window and drops them when the window is hidden), or on a shown window, which then
// asks the window manager.
void showOnAllWorkspaces(QWindow &window);

} // namespace WorkspaceHints
