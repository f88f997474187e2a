#include "ui/QrCodeImage.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

QrCodeImage::QrCodeImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(152, 152);
    connect(this, &QrCodeImage::changed, this, [this] { update(); });
}

void QrCodeImage::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_matrix = QrCode::encode(text);
    emit changed();
}

void QrCodeImage::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit changed();
}

void QrCodeImage::setBackground(const QColor &background)
{
    if (background == m_background)
        return;
    m_background = background;
    emit changed();
}

void QrCodeImage::paint(QPainter *painter)
{
    if (m_matrix.size == 0)
        return;
    const qreal deviceRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const qreal ratio = std::max(deviceRatio, window() ? window()->effectiveDevicePixelRatio() : 1.0);
    const int modules = m_matrix.size + 2 * QrCode::quietZone;
    const int pixels = int(std::floor(std::min(width(), height()) * ratio));
    const int modulePixels = std::max(1, pixels / modules);
    QImage code = QrCode::image(m_matrix, modulePixels, m_color, m_background);
    code.setDevicePixelRatio(ratio);
    const QSizeF size = code.deviceIndependentSize();
    painter->drawImage(QPointF(std::round((width() - size.width()) / 2), std::round((height() - size.height()) / 2)), code);
}
