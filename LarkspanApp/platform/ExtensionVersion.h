#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The version of an engine (the installed or the offered one): its short version and its
// bundle (build) version.
struct ExtensionVersion
{
    QString shortVersion;
    QString bundleVersion;

    static constexpr qsizetype maxTextLength = 64;

    // The rule for a version an engine reports (in its --version line and in its greeting): a
    // text of 1 to 64 printable characters without spaces.
    static bool isVersionText(const QString &text);
    // Both texts when each follows that rule; nothing otherwise (also when a value is no text).
    static std::optional<ExtensionVersion> fromReported(const QJsonValue &shortVersion, const QJsonValue &bundleVersion);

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
