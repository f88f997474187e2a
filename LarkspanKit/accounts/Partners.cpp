#include "accounts/Partners.h"

#include <QTextBoundaryFinder>

QString Partners::name(const QString &key)
{
    if (key == QLatin1String("gridwell"))
        return QStringLiteral("Gridwell");
    if (key.isEmpty())
        return QString();
    // The first user-perceived character, so that a letter outside the BMP (a surrogate pair)
    // or one followed by combining marks is upper-cased whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, key);
    const qsizetype end = graphemes.toNextBoundary();
    const qsizetype split = end > 0 ? end : key.size();
    return key.left(split).toUpper() + key.mid(split);
}
