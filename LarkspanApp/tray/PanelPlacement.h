#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the panel appears: under the tray icon when the tray sits at the top of the screen, above
// it at the bottom, beside it on a vertical panel; at the top right of the screen's available area
// when the tray does not say where its icon is. Always wholly inside the available area (its top
// left corner when the panel is larger than the area).
namespace PanelPlacement {

// Space between the icon and the panel, and between the panel and the edge of the area when the
// icon's place is unknown.
constexpr int gap = 4;

enum class Edge { top, bottom, left, right };

// The edge of `available` the icon is nearest to: the side of the screen its tray is on.
Edge trayEdge(const QRect &icon, const QRect &available);

// The panel's top-left corner. `icon` is the tray icon's geometry in screen coordinates, or an
// invalid or empty rectangle when unknown; `available` the available geometry of its screen.
QPoint origin(const QRect &icon, const QSize &panel, const QRect &available);

} // namespace PanelPlacement
