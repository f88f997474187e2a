#include "snapshot/SnapshotPicture.h"

#include "snapshot/StandInDesktop.h"
#include "snapshot/WindowShadow.h"

#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <cmath>

namespace {

// The desktop reaches this far beyond the picture on every side, so that its layers sit where
// they would around a window of this size in the middle of a screen.
constexpr int backdropOverhang = 160;

} // namespace

QImage SnapshotPicture::compose(const QImage &window, bool dark)
{
    const qreal ratio = window.devicePixelRatio();
    const QSizeF windowSize = window.deviceIndependentSize();
    const QSizeF size(windowSize.width() + 2 * margin, windowSize.height() + 2 * margin);

    QImage picture(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    const QRectF backdrop(-backdropOverhang, -backdropOverhang, size.width() + 2 * backdropOverhang,
                          size.height() + 2 * backdropOverhang);
    StandInDesktop(dark).paint(painter, backdrop);
    const QPointF topLeft(margin, margin);
    WindowShadow::paint(painter, window, topLeft);
    painter.drawImage(topLeft, window);
    painter.end();
    // The desktop is opaque: so is the picture.
    return picture.convertToFormat(QImage::Format_RGB32);
}

bool SnapshotPicture::writePng(const QImage &picture, const QString &path)
{
    if (picture.isNull() || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(picture)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
