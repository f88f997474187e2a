#pragma once

#include <QList>

// The interface's font. The running application follows the desktop's interface font (Qt
// takes it from the platform theme), as a Linux user expects; where that family has no Medium
// weight, text that asks for Medium gets the nearest heavier weight the family has, so that it
// still stands out (the font matcher would otherwise fall back to Regular). Screenshot runs
// draw with a font of their own, Inter (bundled at build time from Debian's fonts-inter), so
// that pictures are the same on every machine and show the weights the views name.
namespace InterfaceFont {

// The weight to draw `wanted` with, among the weights a family has: `wanted` itself, else the
// nearest heavier one, else the nearest lighter one (`wanted` when the list is empty).
int resolve(int wanted, const QList<int> &available);

// The weights the application font's family has.
QList<int> availableWeights();

// Medium (500) as the application font can draw it.
int medium();

// Loads the bundled Inter (Regular, Medium, SemiBold, Bold) and makes it the application font.
// False when the font cannot be loaded.
bool useScreenshotFont();

} // namespace InterfaceFont
