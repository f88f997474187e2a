#include "platform/ExtensionVersion.h"

#include <algorithm>
#include <limits>

namespace {

// A whole decimal integer with an optional sign that fits 64 bits; anything else is 0.
qint64 pieceValue(QStringView piece)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < piece.size() && (piece[at] == u'+' || piece[at] == u'-')) {
        negative = piece[at] == u'-';
        ++at;
    }
    if (at == piece.size())
        return 0;
    // Accumulate as a negative number, so that the smallest 64-bit value fits too.
    qint64 value = 0;
    for (; at < piece.size(); ++at) {
        const QChar c = piece[at];
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c.unicode() - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return 0;
    return -value;
}

void appendPieces(QList<qint64> &key, const QString &version)
{
    for (const QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts))
        key.append(pieceValue(piece));
}

} // namespace

bool ExtensionVersion::isVersionText(const QString &text)
{
    return !text.isEmpty() && text.size() <= maxTextLength
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

std::optional<ExtensionVersion> ExtensionVersion::fromReported(const QJsonValue &shortVersion, const QJsonValue &bundleVersion)
{
    if (!shortVersion.isString() || !bundleVersion.isString() || !isVersionText(shortVersion.toString())
        || !isVersionText(bundleVersion.toString()))
        return std::nullopt;
    return ExtensionVersion{shortVersion.toString(), bundleVersion.toString()};
}

QString ExtensionVersion::display() const
{
    return QStringLiteral("%1 (%2)").arg(shortVersion, bundleVersion);
}

QList<qint64> ExtensionVersion::orderKey() const
{
    QList<qint64> key;
    appendPieces(key, shortVersion);
    key.append(std::numeric_limits<qint64>::min());
    appendPieces(key, bundleVersion);
    return key;
}

bool ExtensionVersion::isNewer(const ExtensionVersion &offered, const ExtensionVersion &installed)
{
    const QList<qint64> a = offered.orderKey();
    const QList<qint64> b = installed.orderKey();
    return std::lexicographical_compare(b.cbegin(), b.cend(), a.cbegin(), a.cend());
}
