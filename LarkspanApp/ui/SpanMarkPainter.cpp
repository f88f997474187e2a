#include "ui/SpanMarkPainter.h"

#include "ui/SpanMarkPath.h"

#include <QPainter>

SpanMarkPainter::SpanMarkPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void SpanMarkPainter::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SpanMarkPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(spanMarkPath(QRectF(0, 0, width(), height())), m_color);
}
