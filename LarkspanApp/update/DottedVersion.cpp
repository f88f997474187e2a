#include "update/DottedVersion.h"

#include <QList>
#include <QStringView>

std::optional<DottedVersion> DottedVersion::parse(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() > maxComponents)
        return std::nullopt;

    DottedVersion version;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > maxDigits)
            return std::nullopt;
        quint32 value = 0;
        for (const QChar c : part) {
            // ASCII digits only: QChar::isDigit() would let other scripts' digits through.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + quint32(c.unicode() - u'0');
        }
        version.m_components.push_back(value);
    }
    while (!version.m_components.empty() && version.m_components.back() == 0)
        version.m_components.pop_back();
    return version;
}
