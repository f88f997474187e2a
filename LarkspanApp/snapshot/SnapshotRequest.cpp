#include "snapshot/SnapshotRequest.h"

std::optional<SnapshotRequest> SnapshotRequest::fromArguments(const QStringList &arguments)
{
    // Only the first "--snapshot" counts: one too close to the end means a normal launch, even
    // when a later one would have had its two arguments.
    const qsizetype at = arguments.indexOf(QStringLiteral("--snapshot"), 1);
    if (at < 0 || at + 2 >= arguments.size())
        return std::nullopt;
    return SnapshotRequest{
        .scene = arguments.at(at + 1),
        .path = arguments.at(at + 2),
        .dark = arguments.contains(QStringLiteral("--dark")),
        .opaque = arguments.contains(QStringLiteral("--opaque")),
    };
}
