#include "ui/SettingsWindow.h"

#include "ui/SettingsViewModel.h"
#include "ui/UiModule.h"
#include "ui/ViewSources.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtMath>

SettingsWindow::SettingsWindow(AppModel &model, Updater *updater)
    : m_model(model)
    , m_updater(updater)
{
}

SettingsWindow::~SettingsWindow()
{
    m_window.reset();
    m_engine.reset();
}

QQuickView *SettingsWindow::create(QQmlEngine &engine, SettingsViewModel &viewModel)
{
    registerUiModule(engine);
    auto window = std::make_unique<QQuickView>(&engine, nullptr);
    window->setTitle(QStringLiteral("Brellow Settings"));
    // Titled and closable only: no minimising, no maximising.
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&viewModel)}});
    window->setSource(ViewSources::url(QStringLiteral("SettingsView")));
    QQuickItem *root = window->rootObject();
    if (window->status() != QQuickView::Ready || !root) {
        for (const QQmlError &error : window->errors())
            qWarning("The settings window could not be created: %s", qPrintable(error.toString()));
        return nullptr;
    }
    // Exactly as large as the form: fixed, and following the form when a row appears.
    QQuickView *view = window.get();
    const auto fit = [view, root] {
        const QSize size(SettingsWindow::width, qCeil(root->implicitHeight()));
        view->setMinimumSize(size);
        view->setMaximumSize(size);
        view->resize(size);
    };
    QObject::connect(root, &QQuickItem::implicitHeightChanged, view, fit);
    fit();
    return window.release();
}

bool SettingsWindow::ensureWindow()
{
    if (m_window)
        return true;
    if (!m_viewModel)
        m_viewModel = std::make_unique<SettingsViewModel>(m_model, m_updater, SettingsViewModel::standardServices());
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    m_window.reset(create(*m_engine, *m_viewModel));
    return m_window != nullptr;
}

void SettingsWindow::open()
{
    if (!ensureWindow())
        return;
    if (!m_window->isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            m_window->setPosition(available.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
        }
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
