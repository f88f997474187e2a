#pragma once

#include "model/AppModel.h"

#include <QIcon>
#include <QString>
#include <optional>

// The tray icon's images and its label. The four images are ours (ui/images/MenuBar-*.svg),
// drawn from the product mark in one colour and marked as masks, so that the tray tints them
// for light and dark panels.
namespace MenuIcon {

enum class State { connected, disconnected, connecting, relayed };

// The image for the model's icon state.
State stateFor(AppModel::IconState state);
// "connected", "disconnected", "connecting", "relayed".
QString rawValue(State state);
// "MenuBar-" and the raw value.
QString imageName(State state);
// The sizes in pixels trays draw their icons at (the icon theme's tray sizes).
QList<int> traySizes();
// The image of that name, marked as a mask, drawn at each tray size at 1x and 2x; an empty
// icon when there is no such image.
QIcon image(State state);
QIcon namedImage(const QString &name);
// Where the images are bundled.
QString imagePath(const QString &name);

// The title beside the icon: only with more than one Account and an active one, shortened to
// 13 characters and "…" from 15 characters on.
QString labelTitle(int accountCount, const std::optional<QString> &activeTitle);
// The tray item's accessible name.
QString accessibleName(const std::optional<QString> &activeTitle, bool isConnected, bool isConnecting);

} // namespace MenuIcon
