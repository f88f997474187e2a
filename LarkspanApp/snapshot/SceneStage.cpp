#include "snapshot/SceneStage.h"

#include "app/ProcessFlags.h"
#include "defaults/Defaults.h"
#include "model/AppModel.h"
#include "secrets/MemoryItems.h"
#include "snapshot/OfflineTransport.h"
#include "snapshot/MenuBarStrip.h"
#include "snapshot/SampleData.h"
#include "snapshot/SceneClock.h"
#include "snapshot/StandInTitleBar.h"
#include "panel/MenuPanelView.h"
#include "panel/PanelViewModel.h"
#include "tunnel/TunnelController.h"
#include "update/Updater.h"
#include "ui/Appearance.h"
#include "ui/AlertViewModel.h"
#include "ui/SettingsViewModel.h"
#include "ui/SettingsWindow.h"
#include "ui/SignInViewModel.h"
#include "ui/SignInWindow.h"
#include "ui/UiModule.h"
#include "ui/ViewSources.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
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
    model->showSample(scene.model);
    if (scene.extensionState)
        model->tunnel().previewExtensionState(*scene.extensionState);
    return model;
}

} // namespace

SceneStage::SceneStage(Scene scene, SceneClock &clock)
    : m_scene(std::move(scene))
    , m_clock(clock)
    , m_model(sampleModel(m_scene))
    , m_engine(std::make_unique<QQmlEngine>())
{
    registerUiModule(*m_engine);
}

SceneStage::~SceneStage()
{
    // The drawn items first, then the scene graph's resources for them, then the window.
    m_strip.reset();
    m_view.reset();
    m_viewModel.reset();
    m_updater.reset();
    if (m_control)
        m_control->invalidate();
    m_window.reset();
    m_control.reset();
}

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
        return renderPanel(screen);
    case Scene::Window::signOutAlert:
        return renderSignOutAlert(screen);
    }
    return {};
}

QImage SceneStage::renderPanel(QScreen &screen)
{
    // An updater that never checks: it only carries the scene's postponed update.
    m_updater = std::make_unique<Updater>([](UpdaterDelegate *, UserDriverDelegate *) { return nullptr; });
    if (m_scene.pendingUpdate)
        m_updater->setPending(*m_scene.pendingUpdate);
    // Nothing leaves the picture: no browser, no clipboard, no alert, no quitting.
    PanelViewModel::Hooks hooks;
    hooks.openURL = [](const QUrl &) { return false; };
    hooks.copyText = [](const QString &) {};
    hooks.confirmSignOut = {};
    hooks.showSettings = [] {};
    hooks.checkForUpdates = [] {};
    hooks.quit = [] {};
    auto viewModel = std::make_unique<PanelViewModel>(*m_model, m_updater.get(), std::move(hooks));
    viewModel->commands()->setCheckAlwaysEnabled(ProcessFlags::screenshotMode());
    viewModel->accounts()->setShowAccounts(m_scene.showAccounts);
    m_view.reset(MenuPanelView::create(*m_engine, *viewModel));
    m_viewModel = std::move(viewModel);
    const QImage image = renderView(MenuPanelView::width, screen);
    return image.isNull() ? image : roundedCorners(image, panelCornerRadius);
}

QImage SceneStage::renderMenuBarStrip(QScreen &screen)
{
    QQmlComponent component(m_engine.get(), ViewSources::url(QStringLiteral("MenuBarStrip")));
    m_strip.reset(component.createWithInitialProperties(MenuBarStrip::properties(*m_model)));
    auto *item = qobject_cast<QQuickItem *>(m_strip.get());
    if (!item)
        return {};
    const QImage image = renderItem(*item, 0, screen);
    return image.isNull() ? image : roundedCorners(image, panelCornerRadius);
}

QImage SceneStage::renderSignInWindow(QScreen &screen)
{
    // A fresh window, not the process's one, showing the scene's sign-in state.
    auto viewModel = std::make_unique<SignInViewModel>(m_model.get());
    // The code's countdown at a fixed moment, the same in every picture.
    viewModel->setClock([] { return SampleData::codeShownAt(); });
    m_view.reset(SignInWindow::create(*m_engine, *viewModel));
    m_viewModel = std::move(viewModel);
    const QImage content = renderView(SignInWindow::width, screen);
    return content.isNull() ? content : StandInTitleBar::framed(content, m_view->title(), Appearance::instance()->dark());
}

QImage SceneStage::renderSettingsWindow(QScreen &screen)
{
    SettingsViewModel::Services services = SettingsViewModel::standardServices();
    services.openURL = [](const QUrl &) { return false; };
    auto viewModel = std::make_unique<SettingsViewModel>(*m_model, nullptr, std::move(services));
    viewModel->setCheckAlwaysEnabled(ProcessFlags::screenshotMode());
    m_view.reset(SettingsWindow::create(*m_engine, *viewModel));
    m_viewModel = std::move(viewModel);
    const QImage content = renderView(SettingsWindow::width, screen);
    return content.isNull() ? content : StandInTitleBar::framed(content, m_view->title(), Appearance::instance()->dark());
}

QImage SceneStage::renderSignOutAlert(QScreen &screen)
{
    // The question about the active Network, as the panel asks it; nobody answers.
    auto viewModel = std::make_unique<AlertViewModel>();
    if (const std::optional<Account> account = m_model->activeAccount())
        viewModel->ask(PanelAccountsSection::signOutMessage(*account), PanelAccountsSection::signOutInformativeText(*account), QStringLiteral("Sign Out"),
                       [](bool) {});
    QQmlComponent component(m_engine.get(), ViewSources::url(QStringLiteral("AlertView")));
    m_strip.reset(component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(viewModel.get())}}));
    m_viewModel = std::move(viewModel);
    auto *item = qobject_cast<QQuickItem *>(m_strip.get());
    if (!item)
        return {};
    const QImage image = renderItem(*item, 0, screen);
    return image.isNull() ? image : roundedCorners(image, panelCornerRadius);
}

QImage SceneStage::renderView(int width, QScreen &screen)
{
    QQuickItem *content = m_view ? m_view->rootObject() : nullptr;
    if (!content)
        return {};
    return renderItem(*content, width, screen);
}

QImage SceneStage::renderItem(QQuickItem &item, int width, QScreen &screen)
{
    // Drawn through a render control: the software renderer then paints into an image of its
    // own, with transparency and at the screen's pixel ratio, and no window system is involved.
    m_control = std::make_unique<QQuickRenderControl>();
    m_window = std::make_unique<QQuickWindow>(m_control.get());
    m_window->setScreen(&screen);
    m_window->setColor(Qt::transparent);
    item.setParentItem(m_window->contentItem());
    // Layouts size themselves when polished, and wrapped text grows once its width is known: lay
    // out until the size holds (a few rounds at most), let the animations settle, lay out again.
    const auto layOut = [&] {
        QSize size;
        for (int round = 0; round < 8; ++round) {
            const QSize wanted(width > 0 ? width : int(std::ceil(item.implicitWidth())), int(std::ceil(item.implicitHeight())));
            if (wanted == size)
                break;
            size = wanted;
            item.setSize(size);
            m_window->resize(size);
            m_control->polishItems();
        }
        return size;
    };
    layOut();
    m_clock.settle();
    if (layOut().isEmpty())
        return {};
    return m_window->grabWindow();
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
