#pragma once

#include "snapshot/SceneTable.h"

#include <QImage>
#include <QSize>
#include <memory>

class AppModel;
class QQmlEngine;
class QQuickItem;
class QQuickRenderControl;
class QQuickView;
class QQuickWindow;
class QScreen;
class SceneClock;
class Updater;

// One scene, staged: a model over parts that touch nothing outside the process (keyring in
// memory, settings in memory, no network, an engine link that is never used) showing the
// scene's values, and the scene's window built over it and drawn offscreen.
class SceneStage
{
public:
    // Animations run on `clock`.
    SceneStage(Scene scene, SceneClock &clock);
    ~SceneStage();
    SceneStage(const SceneStage &) = delete;
    SceneStage &operator=(const SceneStage &) = delete;

    AppModel &model() const { return *m_model; }

    // The window's pixels at `screen`'s pixel density (the image carries it), transparent where
    // the window is; null when this scene's window cannot be built.
    QImage render(QScreen &screen);

    // A borderless window's rounded outline: `image` with its corners cut at `radius` points,
    // anti-aliased.
    static QImage roundedCorners(QImage image, qreal radius);

private:
    // Draws `item` at `width` points (0: its own width) and as tall as it lays out, after its
    // animations have settled. The item stays in the stage's window until the stage ends, so that
    // what the scene graph made for it is released with it.
    QImage renderItem(QQuickItem &item, int width, QScreen &screen);
    QImage renderPanel(QScreen &screen);
    QImage renderMenuBarStrip(QScreen &screen);
    QImage renderSignInWindow(QScreen &screen);
    QImage renderSettingsWindow(QScreen &screen);
    QImage renderSignOutAlert(QScreen &screen);
    // The content of a window built for showing, drawn on its own at the window's width.
    QImage renderView(int width, QScreen &screen);

    Scene m_scene;
    SceneClock &m_clock;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_window;
    // Released before the window, in this order from the bottom up.
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<QObject> m_viewModel;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QObject> m_strip;
};
