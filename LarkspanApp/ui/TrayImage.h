#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// One tray image as the panel of the desktop draws it: the mask of `trayState` ("connected",
// "relayed", "connecting", "disconnected") tinted in `color`. For views that show the tray's
// images themselves.
class TrayImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString trayState READ stateName WRITE setStateName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit TrayImage(QQuickItem *parent = nullptr);

    QString stateName() const { return m_state; }
    void setStateName(const QString &state);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QString m_state;
    QColor m_color = Qt::black;
};
