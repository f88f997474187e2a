#pragma once

#include <QList>
#include <QString>

// The version of an engine (the installed or the offered one): its short version and its
// bundle (build) version.
struct ExtensionVersion
{
    QString shortVersion;
    QString bundleVersion;

    // "{short version} ({bundle version})", as log lines show it.
    QString display() const;
    // The pieces of the short version, then the smallest 64-bit integer as a separator, then the
    // pieces of the bundle version. A piece is a decimal integer; one that is not counts as 0.
    QList<qint64> orderKey() const;
    // True when `offered` orders after `installed` (keys compare piece by piece, a proper
    // prefix being smaller); equal versions are not newer.
    static bool isNewer(const ExtensionVersion &offered, const ExtensionVersion &installed);

    bool operator==(const ExtensionVersion &) const = default;
};
