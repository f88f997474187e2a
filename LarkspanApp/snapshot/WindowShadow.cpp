#include "snapshot/WindowShadow.h"

#include <QPainter>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace {

// Two layers, as window shadows are drawn: a wide, soft one a little below the window, and a
// tight one that keeps the edge visible on a pale backdrop. Blur and offset in points; each
// layer's blur plus its offset stays inside `reach`.
struct Layer
{
    qreal blur;
    qreal offsetY;
    qreal opacity;
};
constexpr Layer layers[] = {{22, 10, 0.30}, {3, 1, 0.22}};

// Three running-mean passes along one direction: close to a Gaussian of the same reach.
void boxBlur(QVector<float> &values, int width, int height, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    QVector<float> line(length);
    for (int pass = 0; pass < 3; ++pass) {
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> float & { return horizontal ? values[l * width + i] : values[i * width + l]; };
            for (int i = 0; i < length; ++i)
                line[i] = at(i);
            double sum = 0;
            const int window = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0.0f;
            for (int i = 0; i < length; ++i) {
                at(i) = float(sum / window);
                const int leaving = i - radius;
                const int entering = i + radius + 1;
                if (leaving >= 0)
                    sum -= line[leaving];
                if (entering < length)
                    sum += line[entering];
            }
        }
    }
}

// The window's coverage, grown by `margin` pixels, blurred by `blur` pixels, as black with that
// coverage times `opacity`.
QImage shadowLayer(const QImage &window, int margin, int blur, qreal opacity)
{
    const QImage source = window.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width() + 2 * margin;
    const int height = source.height() + 2 * margin;
    QVector<float> alpha(width * height, 0.0f);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x)
            alpha[(y + margin) * width + x + margin] = qAlpha(row[x]) / 255.0f;
    }
    const int radius = std::max(1, int(std::lround(blur / 3.0)));
    boxBlur(alpha, width, height, radius, true);
    boxBlur(alpha, width, height, radius, false);

    QImage layer(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = std::clamp(int(std::lround(alpha[y * width + x] * opacity * 255)), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
    return layer;
}

} // namespace

void WindowShadow::paint(QPainter &painter, const QImage &window, QPointF topLeft)
{
    const qreal ratio = window.devicePixelRatio();
    for (const Layer &layer : layers) {
        const int margin = int(std::ceil(layer.blur * ratio));
        QImage image = shadowLayer(window, margin, int(std::lround(layer.blur * ratio)), layer.opacity);
        image.setDevicePixelRatio(ratio);
        painter.drawImage(topLeft + QPointF(-margin / ratio, -margin / ratio + layer.offsetY), image);
    }
}
