#pragma once

#include "model/AppModel.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The words of the menu-bar strip scene: the four tray images side by side, each captioned
// with its state, and the label the tray shows when two or more Networks are signed in.
namespace MenuBarStrip {

struct Column
{
    AppModel::IconState state;
    QString stateName; // the state's raw value: "connected" ...
    QString caption;   // the raw value with its first letter capitalised
};

// connected, relayed, connecting, disconnected, in this order.
QList<Column> columns();
// Under the two-Networks label.
QString networksCaption();
// The label's Network: the active Account's title ("" without one).
QString networkTitle(const AppModel &model);

// The strip's inputs as QML reads them (initial properties of MenuBarStrip.qml).
QVariantMap properties(const AppModel &model);

} // namespace MenuBarStrip
