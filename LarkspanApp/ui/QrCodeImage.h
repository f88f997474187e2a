#pragma once

#include "ui/QrCode.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A QR code in a view: `text` drawn in `color` on `background`, quiet zone included, as large as
// the item allows with every module a whole number of device pixels (sharp edges read best),
// centred in the item.
class QrCodeImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY changed)

public:
    explicit QrCodeImage(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor background() const { return m_background; }
    void setBackground(const QColor &background);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QString m_text;
    QrCode::Matrix m_matrix;
    QColor m_color = Qt::black;
    QColor m_background = Qt::white;
};
