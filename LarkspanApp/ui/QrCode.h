#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

// A QR code (ISO/IEC 18004) of a text, through libqrencode: the module matrix, and its image
// with the quiet zone of 4 modules the standard asks for. Error correction M (15 %), so that a
// phone camera reads it through glare.
namespace QrCode {

struct Matrix
{
    int size = 0;         // modules per side; 0 when the text cannot be encoded
    QList<bool> dark;     // row by row

    bool at(int x, int y) const { return dark.at(y * size + x); }
};

constexpr int quietZone = 4;

Matrix encode(const QString &text);

// The code drawn in `foreground` on `background`, `modulePixels` pixels per module, quiet zone
// included: (size + 8) * modulePixels pixels on a side. Null for an empty matrix.
QImage image(const Matrix &matrix, int modulePixels, const QColor &foreground, const QColor &background);

} // namespace QrCode
