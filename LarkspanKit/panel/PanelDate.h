#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The Panel's date format: an internet date-time (RFC 3339), with or without fractional
// seconds. Parsing is strict on purpose: "T" between date and time and a zone ("Z" or
// ±hh:mm) are required, so that a date the Panel did not mean is never guessed.
class PanelDate
{
public:
    // The moment `text` names, in UTC, or nothing when it is not an internet date-time.
    // Fractions finer than a millisecond are cut off.
    static std::optional<QDateTime> parse(const QString &text);
    // The date as the Panel writes it: UTC, "Z", milliseconds only when there are any.
    static QString format(const QDateTime &date);
};
