#pragma once

#include <QString>

// Checks on URL texts as received, for what QUrl forgets once it has parsed them.
namespace UrlText {

// Whether the authority (between "//" and the first "/", "?" or "#") holds an "@": QUrl drops
// an empty user ("https://@host"), which still counts as user information here.
bool hasUserInfo(const QString &text);

} // namespace UrlText
