#include "tray/PanelPlacement.h"

#include <algorithm>

namespace PanelPlacement {

namespace {

// The coordinate that keeps [start, start + length) inside [low, high]; `low` when it cannot fit.
int keptInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high + 1 - length));
}

} // namespace

Edge trayEdge(const QRect &icon, const QRect &available)
{
    const QPoint centre = icon.center();
    // Signed distances from the icon's centre to each edge: an icon on a panel outside the
    // available area has a negative one, an icon inside it a small positive one.
    const int top = centre.y() - available.top();
    const int bottom = available.bottom() - centre.y();
    const int left = centre.x() - available.left();
    const int right = available.right() - centre.x();
    const int nearest = std::min({top, bottom, left, right});
    if (nearest == top)
        return Edge::top;
    if (nearest == bottom)
        return Edge::bottom;
    if (nearest == left)
        return Edge::left;
    return Edge::right;
}

QPoint origin(const QRect &icon, const QSize &panel, const QRect &available)
{
    QPoint point;
    if (!icon.isValid() || icon.isEmpty()) {
        point = QPoint(available.right() + 1 - gap - panel.width(), available.top() + gap);
    } else {
        switch (trayEdge(icon, available)) {
        case Edge::top:
            point = QPoint(icon.left(), icon.bottom() + 1 + gap);
            break;
        case Edge::bottom:
            point = QPoint(icon.left(), icon.top() - gap - panel.height());
            break;
        case Edge::left:
            point = QPoint(icon.right() + 1 + gap, icon.top());
            break;
        case Edge::right:
            point = QPoint(icon.left() - gap - panel.width(), icon.top());
            break;
        }
    }
    return QPoint(keptInside(point.x(), panel.width(), available.left(), available.right()),
                  keptInside(point.y(), panel.height(), available.top(), available.bottom()));
}

} // namespace PanelPlacement
