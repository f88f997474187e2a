// The text-validity check of every JSON decoder, against Qt's reader: whenever a string Qt
// hands on (member name or value, at any depth) is not valid UTF-16, the check must have
// found an invalid escape, and what it points at is a "\u" escape.
#include "FuzzSupport.h"
#include "json/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool holdsInvalidText(const QJsonValue &value)
{
    if (value.isString())
        return !value.toString().isValidUtf16();
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if (holdsInvalidText(item))
                return true;
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || holdsInvalidText(it.value()))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    const qsizetype offset = JsonText::firstInvalidEscape(bytes);
    FUZZ_CHECK(offset >= -1 && offset < bytes.size());
    if (offset >= 0)
        FUZZ_CHECK(bytes.mid(offset, 2) == "\\u");
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (holdsInvalidText(root))
        FUZZ_CHECK(offset >= 0);
    return 0;
}
