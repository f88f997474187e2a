#include "json/JsonText.h"

#include <cstring>

namespace {

// The value of four hexadecimal digits at `at`, or -1.
int hexQuad(QByteArrayView json, qsizetype at)
{
    if (at + 4 > json.size())
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const char c = json[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

} // namespace

namespace JsonText {

qsizetype firstInvalidEscape(QByteArrayView json)
{
    // A backslash only ever appears inside a JSON string, where it starts an escape; each
    // escape is stepped over whole, so an escaped backslash never starts a second one.
    const char *const begin = json.data();
    qsizetype at = 0;
    while (at < json.size()) {
        const void *found = std::memchr(begin + at, '\\', size_t(json.size() - at));
        if (!found)
            return -1;
        const qsizetype escape = static_cast<const char *>(found) - begin;
        if (escape + 1 >= json.size())
            return -1;
        if (json[escape + 1] != 'u') {
            at = escape + 2;
            continue;
        }
        const int unit = hexQuad(json, escape + 2);
        if (isLowSurrogate(unit))
            return escape;
        if (!isHighSurrogate(unit)) {
            at = escape + 6;
            continue;
        }
        // A high half must be followed at once by an escaped low half.
        const qsizetype next = escape + 6;
        if (next + 1 >= json.size() || json[next] != '\\' || json[next + 1] != 'u' || !isLowSurrogate(hexQuad(json, next + 2)))
            return escape;
        at = next + 6;
    }
    return -1;
}

} // namespace JsonText
