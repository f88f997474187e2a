#pragma once

#include <QRectF>

class QPainter;

// The drawn desktop behind a screenshot: a diagonal gradient with two soft circles and a pale
// rounded rectangle, in a light and a dark variant, so that a translucent window shows
// something behind it and the pictures look alike on every machine.
class StandInDesktop
{
public:
    explicit StandInDesktop(bool dark)
        : m_dark(dark)
    {
    }

    bool dark() const { return m_dark; }
    // Fills `area` (points), its layers centred in it.
    void paint(QPainter &painter, const QRectF &area) const;

private:
    bool m_dark;
};
