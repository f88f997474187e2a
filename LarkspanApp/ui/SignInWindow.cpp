#include "ui/SignInWindow.h"

#include "platform/WorkspaceHints.h"
#include "ui/SignInViewModel.h"
#include "ui/UiModule.h"
#include "ui/ViewSources.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtMath>

namespace {

// The window's own answers: the close button cancels the sign-in (the model then hides the
// window, which stays for the next sign-in); Escape is "Cancel" and Return the default button.
class SignInWindowKeys final : public QObject
{
public:
    SignInWindowKeys(SignInViewModel &viewModel, QObject *parent)
        : QObject(parent)
        , m_viewModel(viewModel)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            m_viewModel.cancel();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() & ~Qt::KeypadModifier)
                return QObject::eventFilter(watched, event);
            if (key->key() == Qt::Key_Escape) {
                m_viewModel.cancel();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                m_viewModel.acceptDefault();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SignInViewModel &m_viewModel;
};

// The window is exactly as tall as the state's content: it is sized when it is created and
// follows the content when the state changes, keeping its top-left corner where it is.
void followContentHeight(QQuickView &window)
{
    QQuickItem *root = window.rootObject();
    const auto fit = [&window, root] {
        const QSize size(SignInWindow::width, qCeil(root->implicitHeight()));
        window.setMinimumSize(size);
        window.setMaximumSize(size);
        window.resize(size);
    };
    QObject::connect(root, &QQuickItem::implicitHeightChanged, &window, fit);
    fit();
}

} // namespace

SignInWindow::SignInWindow(AppModel &model)
    : m_model(model)
{
}

SignInWindow::~SignInWindow()
{
    // The window goes before the engine and the view model it draws.
    m_window.reset();
    m_engine.reset();
}

QQuickWindow *SignInWindow::window() const
{
    return m_window.get();
}

QQuickView *SignInWindow::create(QQmlEngine &engine, SignInViewModel &viewModel)
{
    registerUiModule(engine);
    auto window = std::make_unique<QQuickView>(&engine, nullptr);
    window->setTitle(QStringLiteral("Sign in to Brellow"));
    // Above other windows, with a close button only: no minimising, no maximising, no resizing.
    window->setFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&viewModel)}});
    window->setSource(ViewSources::url(QStringLiteral("SignInView")));
    if (window->status() != QQuickView::Ready || !window->rootObject()) {
        for (const QQmlError &error : window->errors())
            qWarning("The sign-in window could not be created: %s", qPrintable(error.toString()));
        return nullptr;
    }
    followContentHeight(*window);
    window->installEventFilter(new SignInWindowKeys(viewModel, window.get()));
    // The code's countdown runs only while someone can see it.
    QObject::connect(window.get(), &QWindow::visibleChanged, &viewModel, [model = &viewModel](bool visible) { model->setTicking(visible); });
    return window.release();
}

QPoint SignInWindow::origin(const QRect &available, const QSize &size)
{
    return QPoint(available.x() + available.width() - size.width() - rightMargin, available.y() + topMargin);
}

bool SignInWindow::ensureWindow()
{
    if (m_window)
        return true;
    if (!m_viewModel)
        m_viewModel = std::make_unique<SignInViewModel>(&m_model);
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    m_window.reset(create(*m_engine, *m_viewModel));
    return m_window != nullptr;
}

void SignInWindow::place()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    if (!screen)
        return; // the window system places it
    m_window->setScreen(screen);
    m_window->setPosition(origin(screen->availableGeometry(), m_window->size()));
}

void SignInWindow::show(bool activating)
{
    if (!ensureWindow())
        return;
    if (!m_window->isVisible()) {
        place();
        WorkspaceHints::showOnAllWorkspaces(*m_window);
    }
    // Shown for a link or a new code, the window must not take the keyboard from the browser
    // where the user approves; shown for a failure or on request, it does. The property is the
    // one Qt::WA_ShowWithoutActivating sets for widgets: on X11 the window is mapped with a user
    // time of 0, which tells the window manager not to focus it.
    m_window->setProperty("_q_showWithoutActivating", !activating);
    m_window->show();
    m_window->raise();
    if (activating)
        m_window->requestActivate();
}

void SignInWindow::showWithoutActivating()
{
    show(false);
}

void SignInWindow::showActivating()
{
    show(true);
}

void SignInWindow::hide()
{
    if (m_window)
        m_window->hide();
}
