#pragma once

#include <QImage>
#include <QString>

// The frame a user sees around the sign-in and settings windows, for the pictures: the window
// manager draws it on a desktop, and without one the pictures would show a window with square
// corners and no way to close it. A stand-in in the desktops' common shape: a title bar with the
// window's title in its middle and a round close button at its right, over the window's content,
// with rounded corners. Drawn in the palette's colours of the appearance.
namespace StandInTitleBar {

// The bar's height and the frame's corner radius, in points.
constexpr int height = 32;
constexpr qreal cornerRadius = 10;

// `content` (at its device pixel ratio) under a title bar titled `title`, corners rounded.
QImage framed(const QImage &content, const QString &title, bool dark);

} // namespace StandInTitleBar
