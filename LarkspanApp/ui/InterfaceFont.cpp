#include "ui/InterfaceFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>

namespace InterfaceFont {

int resolve(int wanted, const QList<int> &available)
{
    if (available.isEmpty() || available.contains(wanted))
        return wanted;
    int heavier = 0;
    int lighter = 0;
    for (const int weight : available) {
        if (weight > wanted && (heavier == 0 || weight < heavier))
            heavier = weight;
        if (weight < wanted && weight > lighter)
            lighter = weight;
    }
    return heavier != 0 ? heavier : lighter;
}

QList<int> availableWeights()
{
    const QString family = QFontInfo(QGuiApplication::font()).family();
    QList<int> weights;
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style))
            continue;
        const int weight = QFontDatabase::weight(family, style);
        if (weight > 0 && !weights.contains(weight))
            weights << weight;
    }
    std::sort(weights.begin(), weights.end());
    return weights;
}

int medium()
{
    return resolve(QFont::Medium, availableWeights());
}

bool useScreenshotFont()
{
    QString family;
    for (const char *style : {"Regular", "Medium", "SemiBold", "Bold"}) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/brellow/ui/fonts/Inter-%1.otf").arg(QLatin1String(style)));
        if (id < 0)
            return false;
        if (family.isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    if (family.isEmpty())
        return false;
    QFont font(family);
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    return true;
}

} // namespace InterfaceFont
