#pragma once

#include "engine/EngineStatus.h"

#include <QByteArray>

// The status decoder as it was written over Qt's QJsonDocument, kept as the reference the
// differential fuzz target holds the shipped decoder (straight from the bytes, through
// simdjson) to: same document, or the same error. Throws DecodingError.
namespace ReferenceStatusDecoder {

EngineStatus decode(const QByteArray &bytes);
EngineStatus::Member decodeMember(const QByteArray &bytes);

} // namespace ReferenceStatusDecoder
