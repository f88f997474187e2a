#include "ui/SpanMarkPath.h"

#include <algorithm>

QPainterPath spanMarkPath(const QRectF &rect)
{
    const qreal u = std::min(rect.width(), rect.height()) / 18.0;
    const qreal x0 = rect.center().x() - 9 * u;
    const qreal y0 = rect.center().y() - 9 * u;
    const auto at = [&](qreal x, qreal y) { return QPointF(x0 + x * u, y0 + y * u); };

    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // The beam with its overhanging ends, on the block.
    path.moveTo(at(1, 4.33));
    path.lineTo(at(17, 4.33));
    path.lineTo(at(17, 6.47));
    path.lineTo(at(15.13, 6.47));
    path.lineTo(at(15.13, 13.67));
    path.lineTo(at(2.87, 13.67));
    path.lineTo(at(2.87, 6.47));
    path.lineTo(at(1, 6.47));
    path.closeSubpath();
    // The arch, cut out of the block by the even-odd rule.
    path.moveTo(at(5, 13.67));
    path.lineTo(at(5, 11.53));
    path.cubicTo(at(5, 9.3208), at(6.7908, 7.53), at(9, 7.53));
    path.cubicTo(at(11.2092, 7.53), at(13, 9.3208), at(13, 11.53));
    path.lineTo(at(13, 13.67));
    path.closeSubpath();
    return path;
}
