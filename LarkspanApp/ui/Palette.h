#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Appearance;
class QJSEngine;
class QQmlEngine;

// The application's colours. Each has a light and a dark value and is resolved for the
// current appearance whenever it is read, so views follow a change of the desktop's scheme
// without being rebuilt. Shared with QML as the singleton `Colors`; a view that holds a colour
// role name (from the C++ view logic) reads it as Colors[role].
//
// `label` and `separator` stand for the desktop's label and separator colours: black or white
// at 85 % and 10 %, so that they follow a forced appearance as the rest of the palette does.
// `clear` is the transparent colour (a role meaning "no fill").
class Palette : public QObject
{
    Q_OBJECT
    // QtQuick has a `Palette` type of its own, which would shadow ours in every view.
    QML_NAMED_ELEMENT(Colors)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor accentPressed READ accentPressed NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor statusGreen READ statusGreen NOTIFY changed)
    Q_PROPERTY(QColor statusGrey READ statusGrey NOTIFY changed)
    Q_PROPERTY(QColor statusAmber READ statusAmber NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor brandDeep READ brandDeep NOTIFY changed)
    Q_PROPERTY(QColor brandLight READ brandLight NOTIFY changed)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY changed)
    Q_PROPERTY(QColor glassWash READ glassWash NOTIFY changed)
    Q_PROPERTY(QColor label READ label NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor clear READ clear NOTIFY changed)
    Q_PROPERTY(QColor translucentSurface READ translucentSurface NOTIFY changed)
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY changed)
    Q_PROPERTY(QColor switchKnob READ switchKnob NOTIFY changed)
    Q_PROPERTY(QColor brandTileOutline READ brandTileOutline NOTIFY changed)

public:
    enum class Role {
        surface,
        textSecondary,
        textTertiary,
        accent,
        onAccent,
        accentPressed,
        danger,
        statusGreen,
        statusGrey,
        statusAmber,
        warning,
        brandDeep,
        brandLight,
        hoverFill,
        subtleFill,
        glassWash,
        label,
        separator,
        clear,
        translucentSurface,
        // A switch's track when off and its knob: at least 3:1 against the panel and against
        // each other, so that an off switch is seen (non-text contrast).
        switchTrackOff,
        switchKnob,
        // The hairline around the brand tile, which is too close to the dark surface alone.
        brandTileOutline,
    };
    Q_ENUM(Role)

    // The colour of `role` in the given appearance.
    static QColor resolve(Role role, bool dark);
    // The role's name as QML reads it (the property name).
    static QString roleName(Role role);

    static Palette *create(QQmlEngine *, QJSEngine *);
    // Over the given appearance (tests); with none, the process's. (No default constructor: QML
    // must take the shared instance from create().)
    explicit Palette(Appearance *appearance, QObject *parent = nullptr);

    bool dark() const;
    QColor color(Role role) const { return resolve(role, dark()); }

    QColor surface() const { return color(Role::surface); }
    QColor textSecondary() const { return color(Role::textSecondary); }
    QColor textTertiary() const { return color(Role::textTertiary); }
    QColor accent() const { return color(Role::accent); }
    QColor onAccent() const { return color(Role::onAccent); }
    QColor accentPressed() const { return color(Role::accentPressed); }
    QColor danger() const { return color(Role::danger); }
    QColor statusGreen() const { return color(Role::statusGreen); }
    QColor statusGrey() const { return color(Role::statusGrey); }
    QColor statusAmber() const { return color(Role::statusAmber); }
    QColor warning() const { return color(Role::warning); }
    QColor brandDeep() const { return color(Role::brandDeep); }
    QColor brandLight() const { return color(Role::brandLight); }
    QColor hoverFill() const { return color(Role::hoverFill); }
    QColor subtleFill() const { return color(Role::subtleFill); }
    QColor glassWash() const { return color(Role::glassWash); }
    QColor label() const { return color(Role::label); }
    QColor separator() const { return color(Role::separator); }
    QColor clear() const { return color(Role::clear); }
    QColor translucentSurface() const { return color(Role::translucentSurface); }
    QColor switchTrackOff() const { return color(Role::switchTrackOff); }
    QColor switchKnob() const { return color(Role::switchKnob); }
    QColor brandTileOutline() const { return color(Role::brandTileOutline); }

signals:
    void changed();

private:
    Appearance *m_appearance;
};
