#pragma once

#include <QString>

// Names of the partners that manage Networks for their customers.
namespace Partners {

// The name shown for the partner key `key`: "Gridwell" for "gridwell", else the key with its
// first character upper-cased ("acme" gives "Acme"); the empty key gives the empty text.
QString name(const QString &key);

} // namespace Partners
