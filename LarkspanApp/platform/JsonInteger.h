#pragma once

#include <QCborValue>
#include <QJsonValue>
#include <optional>

// A number the engine sent (an id, a pid, a status, a protocol), read as a 64-bit integer. A
// number that is not whole or does not fit (1.5, 1e300) is refused rather than converted: a
// double turned into an integer out of range is undefined, and a rounded one names something else.
inline std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    // The JSON parser keeps whole numbers that fit 64 bits as integers; everything else is a double.
    const QCborValue number = QCborValue::fromJsonValue(value);
    if (!number.isInteger())
        return std::nullopt;
    return number.toInteger();
}
