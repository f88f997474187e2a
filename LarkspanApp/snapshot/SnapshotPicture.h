#pragma once

#include <QImage>
#include <QString>

// The finished screenshot: the window with its shadow over the stand-in desktop, with a margin
// of 36 points on every side, at the window image's device pixel ratio.
namespace SnapshotPicture {

constexpr int margin = 36;

// `window` holds the window's pixels and carries its device pixel ratio; the picture is
// (window width + 72) x (window height + 72) points.
QImage compose(const QImage &window, bool dark);

// Writes `picture` as PNG to `path` (relative: to the current directory), replacing any file
// there. All or nothing: on failure no file is left behind and an existing one is untouched.
bool writePng(const QImage &picture, const QString &path);

} // namespace SnapshotPicture
