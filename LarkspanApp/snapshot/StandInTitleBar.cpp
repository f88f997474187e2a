#include "snapshot/StandInTitleBar.h"

#include "ui/Contrast.h"
#include "ui/Palette.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace StandInTitleBar {

QImage framed(const QImage &content, const QString &title, bool dark)
{
    const qreal ratio = content.devicePixelRatio();
    const QSizeF size(content.deviceIndependentSize().width(), content.deviceIndependentSize().height() + height);
    QImage image(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);

    const QColor surface = Palette::resolve(Palette::Role::surface, dark);
    const QColor bar = Contrast::over(Palette::resolve(Palette::Role::subtleFill, dark), surface);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, size.width(), height), bar);
    painter.drawImage(QPointF(0, height), content);
    // The hairline under the bar.
    painter.fillRect(QRectF(0, height - 1, size.width(), 1), Palette::resolve(Palette::Role::separator, dark));

    // The title in the bar's middle.
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Palette::resolve(Palette::Role::label, dark));
    painter.drawText(QRectF(40, 0, size.width() - 80, height - 1), Qt::AlignCenter, title);

    // The close button: a round well with a cross, 8 points from the right edge.
    const qreal diameter = 20;
    const QRectF button(size.width() - 8 - diameter, (height - 1 - diameter) / 2, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::resolve(Palette::Role::hoverFill, dark));
    painter.drawEllipse(button);
    QPen cross(Palette::resolve(Palette::Role::label, dark), 1.5);
    cross.setCapStyle(Qt::RoundCap);
    painter.setPen(cross);
    const qreal arm = 3.5;
    const QPointF centre = button.center();
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    painter.end();
    return image;
}

} // namespace StandInTitleBar
