#pragma once

#include "snapshot/SceneTable.h"

#include <QImage>
#include <memory>

class AppModel;
class QQmlEngine;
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
    QImage renderItem(QQuickItem *item, QScreen &screen);
    QImage renderMenuBarStrip(QScreen &screen);

    Scene m_scene;
    bool m_dark;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QQmlEngine> m_engine;
};
