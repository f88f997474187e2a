#include "ui/TrayImage.h"

#include "ui/MenuIcon.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace {

std::optional<MenuIcon::State> stateNamed(const QString &name)
{
    for (const auto state : {MenuIcon::State::connected, MenuIcon::State::disconnected, MenuIcon::State::connecting,
                             MenuIcon::State::relayed}) {
        if (MenuIcon::rawValue(state) == name)
            return state;
    }
    return std::nullopt;
}

} // namespace

TrayImage::TrayImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(18, 18);
    connect(this, &TrayImage::changed, this, [this] { update(); });
}

void TrayImage::setStateName(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
}

void TrayImage::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit changed();
}

void TrayImage::paint(QPainter *painter)
{
    const auto state = stateNamed(m_state);
    if (!state)
        return;
    // Only the mask's coverage counts: draw it from the vector at the screen's density (the
    // painted texture may report 1 where the window draws at 2), then fill it with colour.
    const qreal deviceRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const qreal ratio = std::max(deviceRatio, window() ? window()->effectiveDevicePixelRatio() : 1.0);
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (pixels.isEmpty())
        return;
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(MenuIcon::imagePath(MenuIcon::imageName(*state))).render(&maskPainter, QRectF(mask.rect()));
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(mask.rect(), m_color);
    }
    mask.setDevicePixelRatio(ratio);
    painter->drawImage(QRectF(0, 0, width(), height()), mask);
}
