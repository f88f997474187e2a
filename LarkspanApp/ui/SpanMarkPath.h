#pragma once

#include <QPainterPath>
#include <QRectF>

// The product mark, a bridge: a beam with overhanging ends on a block with an arch cut out of
// it. Drawn on an 18 × 18 grid centred in `rect` (the grid's unit is the smaller side / 18),
// as two closed sub-paths filled together with the even-odd rule, so that the arch is a hole.
QPainterPath spanMarkPath(const QRectF &rect);
