#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The one check of text validity that every decoder of outside JSON applies. Qt's JSON reader
// refuses bytes that are not UTF-8, but it accepts an escaped unpaired surrogate ("\ud800", or
// a low half alone) and hands on a QString that is not valid UTF-16; such a string would be
// altered (replaced by U+FFFD) or refused somewhere further on. A record holding one is not
// text, so the whole record fails, wherever the escape sits (member names and ignored members
// included).
namespace JsonText {

// The offset of the first "\u" escape in `json` that does not stand for a Unicode scalar
// value (a high surrogate not followed by an escaped low one, or a low one on its own); -1
// when there is none. Meant for bytes that Qt's JSON reader accepted.
qsizetype firstInvalidEscape(QByteArrayView json);

inline bool holdsOnlyValidText(QByteArrayView json)
{
    return firstInvalidEscape(json) < 0;
}

} // namespace JsonText
