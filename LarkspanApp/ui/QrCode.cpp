#include "ui/QrCode.h"

#include <QPainter>

#include <qrencode.h>

namespace QrCode {

Matrix encode(const QString &text)
{
    Matrix matrix;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return matrix;
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.dark.reserve(qsizetype(code->width) * code->width);
    for (int i = 0; i < code->width * code->width; ++i)
        matrix.dark << bool(code->data[i] & 1); // bit 0: the module is dark
    QRcode_free(code);
    return matrix;
}

QImage image(const Matrix &matrix, int modulePixels, const QColor &foreground, const QColor &background)
{
    if (matrix.size == 0 || modulePixels <= 0)
        return {};
    const int side = (matrix.size + 2 * quietZone) * modulePixels;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (matrix.at(x, y))
                painter.fillRect((x + quietZone) * modulePixels, (y + quietZone) * modulePixels, modulePixels, modulePixels, foreground);
        }
    }
    return image;
}

} // namespace QrCode
