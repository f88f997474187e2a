#include "ui/Palette.h"

#include "ui/Appearance.h"

#include <QJSEngine>
#include <QMetaEnum>

namespace {

struct Pair
{
    QColor dark;
    QColor light;
};

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The primary colour (black in light, white in dark) at the given opacity.
QColor primaryAt(bool dark, double alpha)
{
    return dark ? rgb(1, 1, 1, alpha) : rgb(0, 0, 0, alpha);
}

// Opacity of the panel's surface where the window can be translucent.
constexpr double translucentSurfaceAlpha = 0.82;

Pair pairOf(Palette::Role role)
{
    using R = Palette::Role;
    switch (role) {
    case R::surface:
        return {rgb(0.1294, 0.1451, 0.1529), rgb(1.0, 1.0, 1.0)};
    case R::textSecondary:
        return {rgb(0.7176, 0.749, 0.7608), rgb(0.302, 0.3412, 0.3529)};
    case R::textTertiary:
        return {rgb(0.6039, 0.6431, 0.651), rgb(0.3961, 0.4353, 0.4471)};
    case R::accent:
        return {rgb(0.4824, 0.7216, 0.7765), rgb(0.051, 0.3725, 0.4314)};
    case R::onAccent:
        return {rgb(0.0431, 0.0941, 0.1098), rgb(0.9686, 0.9843, 0.9882)};
    case R::accentPressed:
        return {rgb(0.5569, 0.7804, 0.8353), rgb(0.0118, 0.3137, 0.3686)};
    case R::danger:
        return {rgb(0.9608, 0.5451, 0.5176), rgb(0.702, 0.1608, 0.149)};
    case R::statusGreen:
        return {rgb(0.4314, 0.8, 0.5412), rgb(0.102, 0.4627, 0.2471)};
    case R::statusGrey:
        return {rgb(0.6039, 0.6431, 0.651), rgb(0.3961, 0.4353, 0.4471)};
    case R::statusAmber:
        return {rgb(0.9098, 0.7412, 0.4275), rgb(0.5451, 0.3725, 0.0)};
    case R::warning:
        return {rgb(0.9412, 0.6431, 0.3686), rgb(0.6078, 0.3098, 0.0118)};
    case R::brandDeep: {
        const QColor deep = rgb(0.0471, 0.2039, 0.2353);
        return {deep, deep};
    }
    case R::brandLight: {
        const QColor light = rgb(0.5216, 0.8235, 0.8941);
        return {light, light};
    }
    case R::hoverFill:
        return {primaryAt(true, 0.09), primaryAt(false, 0.09)};
    case R::subtleFill:
        return {primaryAt(true, 0.06), primaryAt(false, 0.06)};
    case R::glassWash:
        return {rgb(0, 0, 0, 0), rgb(1, 1, 1, 0.5)};
    case R::label:
        return {primaryAt(true, 0.85), primaryAt(false, 0.85)};
    case R::separator:
        return {primaryAt(true, 0.10), primaryAt(false, 0.10)};
    case R::clear:
        return {rgb(0, 0, 0, 0), rgb(0, 0, 0, 0)};
    case R::translucentSurface: {
        Pair surface = pairOf(R::surface);
        surface.dark.setAlphaF(translucentSurfaceAlpha);
        surface.light.setAlphaF(translucentSurfaceAlpha);
        return surface;
    }
    case R::switchTrackOff:
        return {QColor(0x73, 0x7d, 0x80), QColor(0x7f, 0x88, 0x8b)};
    case R::switchKnob:
        return {QColor(0xf2, 0xf4, 0xf5), QColor(0xff, 0xff, 0xff)};
    case R::brandTileOutline:
        return {primaryAt(true, 0.28), rgb(0, 0, 0, 0)};
    }
    return {};
}

} // namespace

QColor Palette::resolve(Role role, bool dark)
{
    const Pair pair = pairOf(role);
    return dark ? pair.dark : pair.light;
}

QString Palette::roleName(Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<Role>().valueToKey(int(role)));
}

Palette *Palette::create(QQmlEngine *, QJSEngine *)
{
    static Palette *shared = new Palette(Appearance::instance(), Appearance::instance());
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

Palette::Palette(Appearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance ? appearance : Appearance::instance())
{
    connect(m_appearance, &Appearance::changed, this, &Palette::changed);
}

bool Palette::dark() const
{
    return m_appearance->dark();
}
