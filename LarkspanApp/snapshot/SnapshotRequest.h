#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a "--snapshot {scene} {path}" launch asks for. The launch decides it before anything else,
// so that a screenshot run never starts the model, the updater or the login item.
struct SnapshotRequest
{
    QString scene;
    QString path;  // as given; a relative path is taken relative to the current directory
    bool dark = false;   // "--dark" anywhere among the arguments
    bool opaque = false; // "--opaque" anywhere among the arguments

    // The request in the process arguments (the program first): the first "--snapshot" with at
    // least two arguments after it. With fewer, there is none and the launch goes on as usual.
    static std::optional<SnapshotRequest> fromArguments(const QStringList &arguments);

    bool operator==(const SnapshotRequest &) const = default;
};
