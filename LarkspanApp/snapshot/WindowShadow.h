#pragma once

#include <QImage>
#include <QPointF>

class QPainter;

// The soft shadow a desktop draws under a window, cast by the window's own shape (its
// transparent corners cast none). It reaches at most `reach` points beyond the window.
namespace WindowShadow {

constexpr qreal reach = 36;

// Paints the shadow of `window` (an image with its device pixel ratio set) as if the window's
// top-left corner were at `topLeft` (points).
void paint(QPainter &painter, const QImage &window, QPointF topLeft);

} // namespace WindowShadow
