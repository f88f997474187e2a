#pragma once

#include "snapshot/SceneTable.h"

#include <QImage>
#include <memory>

class AppModel;
class QQmlEngine;
class QQuickView;
class QQuickItem;
class QScreen;

// One scene, staged: a model over parts that touch nothing outside the process (keyring in
// memory, settings in memory, no network, an engine link that is never used) showing the
// scene's values, and the scene's window built over it and drawn offscreen.
class SceneStage
{
public:
    SceneStage(Scene scene, bool dark);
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
    QImage renderItem(QQuickItem *item, QSize size, QScreen &screen);
    // The content of a window built for showing, drawn on its own.
    QImage renderContent(std::unique_ptr<QQuickView> window, int width, QScreen &screen);
    QImage renderMenuBarStrip(QScreen &screen);
    QImage renderSignInWindow(QScreen &screen);
    QImage renderSettingsWindow(QScreen &screen);

    Scene m_scene;
    bool m_dark;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_viewModel;
};
