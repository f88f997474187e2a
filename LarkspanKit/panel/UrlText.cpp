/*
 * Scans the raw text for the bounds of the authority, so an "@" in a path or query does not count.
 */
#include "panel/UrlText.h"

namespace UrlText {

bool hasUserInfo(const QString &text)
{
    const qsizetype start = text.indexOf(QStringLiteral("//"));
    if (start < 0)
        return false;
    qsizetype end = start + 2;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#')
        ++end;
    return text.mid(start + 2, end - start - 2).contains(u'@');
}

} // namespace UrlText
