#pragma once

#include <QColor>

// Contrast as WCAG 2.1 measures it: the relative luminance of sRGB colours and the ratio
// (L1 + 0.05) / (L2 + 0.05) of the lighter to the darker, 1 to 21. Non-text parts of controls
// need 3:1 against what is next to them.
namespace Contrast {

// A translucent colour as it shows over an opaque one.
QColor over(const QColor &top, const QColor &below);
double luminance(const QColor &colour);
// Of two colours as they show over `ground` (translucent ones are composited first).
double ratio(const QColor &a, const QColor &b, const QColor &ground = Qt::white);

} // namespace Contrast
