#include "snapshot/StandInDesktop.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

struct Layers
{
    QColor gradientFrom, gradientTo;
    QColor leftCircle, rightCircle;
    QColor roundedRect;
};

QColor rgb(QRgb value, qreal opacity = 1.0)
{
    QColor color = QColor::fromRgb(value);
    color.setAlphaF(float(opacity));
    return color;
}

Layers layers(bool dark)
{
    if (dark)
        return {rgb(0x15232A), rgb(0x1E2A33), rgb(0x23525E), rgb(0x5A4A2E), rgb(0x2E3B44, 0.6)};
    return {rgb(0xC9D8DE), rgb(0xE6E1D8), rgb(0x7FB3C2), rgb(0xE8C79A), rgb(0xFFFFFF, 0.7)};
}

// A shape of `size` whose centre sits `offset` away from the centre of `area` (y grows down).
QRectF around(const QRectF &area, QPointF offset, QSizeF size)
{
    const QPointF centre = area.center() + offset;
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

} // namespace

void StandInDesktop::paint(QPainter &painter, const QRectF &area) const
{
    const Layers colours = layers(m_dark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // From the top-left to the bottom-right corner, stretched with the area as a whole.
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, colours.gradientFrom);
    gradient.setColorAt(1, colours.gradientTo);
    painter.fillRect(area, gradient);

    painter.setBrush(colours.leftCircle);
    painter.drawEllipse(around(area, {-250, -170}, {380, 380}));
    painter.setBrush(colours.rightCircle);
    painter.drawEllipse(around(area, {290, 190}, {320, 320}));
    painter.setBrush(colours.roundedRect);
    painter.drawRoundedRect(around(area, {-170, 200}, {300, 140}), 44, 44);

    painter.restore();
}
