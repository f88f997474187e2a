#include "snapshot/SceneStage.h"

#include "app/ProcessFlags.h"
#include "defaults/Defaults.h"
#include "model/AppModel.h"
#include "secrets/MemoryItems.h"
#include "snapshot/OfflineTransport.h"
#include "tunnel/TunnelController.h"
#include "ui/SettingsViewModel.h"
#include "ui/SettingsWindow.h"
#include "ui/SignInViewModel.h"
#include "ui/SignInWindow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>

namespace {

// The corner radius of borderless windows (the panel, the menu-bar strip).
constexpr qreal panelCornerRadius = 12;

std::unique_ptr<AppModel> sampleModel(const Scene &scene)
{
    AppModel::Environment environment;
    environment.items = std::make_shared<MemoryItems>();
    environment.defaults = std::make_shared<Defaults>(Defaults::inMemory());
    environment.transport = std::make_shared<OfflineTransport>();
    environment.tunnel = std::make_unique<TunnelController>();
    environment.openURL = [](const QUrl &) { return false; };
    environment.hostName = QStringLiteral("ada-thinkpad");
    auto model = std::make_unique<AppModel>(std::move(environment));
    model->showSample(AppModel::Sample{.accounts = scene.accounts,
                                       .activeID = scene.activeID,
                                       .engine = scene.engine,
                                       .signIn = scene.signIn,
                                       .switching = scene.switching,
                                       .previewConnected = scene.previewConnected,
                                       .previewConnecting = scene.previewConnecting,
                                       .error = scene.error});
    if (scene.extensionState)
        model->tunnel().previewExtensionState(*scene.extensionState);
    return model;
}

} // namespace

SceneStage::SceneStage(Scene scene, bool dark)
    : m_scene(std::move(scene))
    , m_dark(dark)
    , m_model(sampleModel(m_scene))
    , m_engine(std::make_unique<QQmlEngine>())
{
}

SceneStage::~SceneStage() = default;

QImage SceneStage::render(QScreen &screen)
{
    switch (m_scene.window) {
    case Scene::Window::menuBarStrip:
        return renderMenuBarStrip(screen);
    case Scene::Window::signInWindow:
        return renderSignInWindow(screen);
    case Scene::Window::settingsWindow:
        return renderSettingsWindow(screen);
    case Scene::Window::panel:
        break; // the menu panel is not part of this build yet

    }
    return {};
}

QImage SceneStage::renderMenuBarStrip(QScreen &)
{
    return {};
}

QImage SceneStage::renderSignInWindow(QScreen &screen)
{
    // A fresh window, not the process's one, showing the scene's sign-in state.
    auto viewModel = std::make_unique<SignInViewModel>(m_model.get());
    std::unique_ptr<QQuickView> window(SignInWindow::create(*m_engine, *viewModel));
    m_viewModel = std::move(viewModel);
    return renderContent(std::move(window), SignInWindow::width, screen);
}

QImage SceneStage::renderSettingsWindow(QScreen &screen)
{
    SettingsViewModel::Services services = SettingsViewModel::standardServices();
    services.openURL = [](const QUrl &) { return false; };
    auto viewModel = std::make_unique<SettingsViewModel>(*m_model, nullptr, std::move(services));
    viewModel->setCheckAlwaysEnabled(ProcessFlags::screenshotMode());
    std::unique_ptr<QQuickView> window(SettingsWindow::create(*m_engine, *viewModel));
    m_viewModel = std::move(viewModel);
    return renderContent(std::move(window), SettingsWindow::width, screen);
}

QImage SceneStage::renderContent(std::unique_ptr<QQuickView> window, int width, QScreen &screen)
{
    if (!window || !window->rootObject())
        return {};
    QQuickItem *content = window->rootObject();
    return renderItem(content, QSize(width, int(std::ceil(content->implicitHeight()))), screen);
}

QImage SceneStage::renderItem(QQuickItem *item, QSize size, QScreen &screen)
{
    if (size.isEmpty())
        return {};
    // Drawn through a render control: the software renderer then paints into an image of its
    // own, with transparency and at the screen's pixel ratio, and no window system is involved.
    QQuickRenderControl control;
    QQuickWindow window(&control);
    window.setScreen(&screen);
    window.setColor(Qt::transparent);
    QQuickItem *parent = item->parentItem();
    item->setParentItem(window.contentItem());
    item->setSize(size);
    window.resize(size);
    QImage image = window.grabWindow();
    item->setParentItem(parent);
    return image;
}

QImage SceneStage::roundedCorners(QImage image, qreal radius)
{
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(image.devicePixelRatio());
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), radius, radius);
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QPointF(0, 0), mask);
    return image;
}
