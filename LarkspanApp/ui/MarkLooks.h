#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the small marks show, decided here so that tests can read it: colours are palette role
// names (the views read Colors[role]), sizes are points.
class MarkLooks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal dotSize READ dotSize CONSTANT)

public:
    // AccountTile: a partner-managed Account's tile is a light outlined square with a dark
    // initial; an own Account's is filled with the accent colour and a light initial.
    static QString accountTileFill(bool managed) { return managed ? QStringLiteral("subtleFill") : QStringLiteral("accent"); }
    static QString accountTileOutline(bool managed) { return managed ? QStringLiteral("separator") : QStringLiteral("clear"); }
    static qreal accountTileOutlineWidth(bool managed) { return managed ? 1.0 : 0.0; }
    static QString accountTileText(bool managed) { return managed ? QStringLiteral("label") : QStringLiteral("onAccent"); }

    // StatusDot: 7 points; hollow is a 1.25-point ring.
    static constexpr qreal statusDotSize = 7;
    static qreal statusDotRing(bool hollow) { return hollow ? 1.25 : 0.0; }

    // PrimaryButtonStyle.
    static QString primaryButtonFill(bool pressed) { return pressed ? QStringLiteral("accentPressed") : QStringLiteral("accent"); }
    static qreal primaryButtonHeight(bool large) { return large ? 30 : 24; }
    static qreal primaryButtonRadius(bool large) { return large ? 8 : 6; }
    static qreal primaryButtonOpacity(bool enabled) { return enabled ? 1.0 : 0.5; }

    static MarkLooks *create(QQmlEngine *, QJSEngine *);
    using QObject::QObject;

    Q_INVOKABLE QString tileFill(bool managed) const { return accountTileFill(managed); }
    Q_INVOKABLE QString tileOutline(bool managed) const { return accountTileOutline(managed); }
    Q_INVOKABLE qreal tileOutlineWidth(bool managed) const { return accountTileOutlineWidth(managed); }
    Q_INVOKABLE QString tileText(bool managed) const { return accountTileText(managed); }
    qreal dotSize() const { return statusDotSize; }
    Q_INVOKABLE qreal dotRing(bool hollow) const { return statusDotRing(hollow); }
    Q_INVOKABLE QString buttonFill(bool pressed) const { return primaryButtonFill(pressed); }
    Q_INVOKABLE qreal buttonHeight(bool large) const { return primaryButtonHeight(large); }
    Q_INVOKABLE qreal buttonRadius(bool large) const { return primaryButtonRadius(large); }
    Q_INVOKABLE qreal buttonOpacity(bool enabled) const { return primaryButtonOpacity(enabled); }
};
