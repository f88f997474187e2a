#include "panel/PanelDate.h"

namespace {

// Reads exactly `count` ASCII digits at `pos`, advancing it.
bool readDigits(const QString &text, qsizetype &pos, int count, int &value)
{
    if (pos + count > text.size())
        return false;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c.unicode() - u'0');
    }
    pos += count;
    value = result;
    return true;
}

bool expect(const QString &text, qsizetype &pos, QChar c)
{
    if (pos >= text.size() || text.at(pos) != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::optional<QDateTime> PanelDate::parse(const QString &text)
{
    qsizetype pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month)
        || !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T')
        || !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute)
        || !expect(text, pos, u':') || !readDigits(text, pos, 2, second))
        return std::nullopt;

    int millisecond = 0;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
            if (digits < 3)
                millisecond = millisecond * 10 + (text.at(pos).unicode() - u'0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        for (int i = digits; i < 3; ++i)
            millisecond *= 10;
    }

    int offsetSeconds = 0;
    if (pos >= text.size())
        return std::nullopt; // the zone is required
    if (text.at(pos) == u'Z') {
        ++pos;
    } else if (text.at(pos) == u'+' || text.at(pos) == u'-') {
        const int sign = text.at(pos) == u'+' ? 1 : -1;
        ++pos;
        int offsetHours, offsetMinutes;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, u':')
            || !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // QDate and QTime refuse impossible values (February 30th, 24:00, leap seconds).
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

QString PanelDate::format(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    const QString pattern = utc.time().msec() == 0 ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")
                                                   : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");
    return utc.toString(pattern);
}
