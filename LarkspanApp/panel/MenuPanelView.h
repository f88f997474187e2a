#pragma once

class PanelViewModel;
class QQmlEngine;
class QQuickView;

// The menu panel's view: MenuPanel.qml over a PanelViewModel, in a window as large as the
// panel's content. The screenshot stage and the tray's popup window both build it here.
namespace MenuPanelView {

// The panel's width in points.
constexpr int width = 320;

// A view of the panel (not shown): root item MenuPanel with `panel`, sized to the root item,
// transparent around the rounded panel. Null (with a warning) when the view cannot be loaded.
// The caller owns it; `engine` and `panel` must outlive it.
QQuickView *create(QQmlEngine &engine, PanelViewModel &panel);

} // namespace MenuPanelView
