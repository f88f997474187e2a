#include "tray/SignOutAlert.h"

#include "accounts/Account.h"
#include "panel/PanelAccountsSection.h"
#include "ui/UiModule.h"
#include "ui/ViewLayout.h"
#include "ui/ViewSources.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

SignOutAlert::SignOutAlert(QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(&m_viewModel, &AlertViewModel::openChanged, this, &SignOutAlert::onOpenChanged);
}

SignOutAlert::~SignOutAlert()
{
    // Unanswered at the end: "Cancel", while the window still exists.
    m_viewModel.dismiss();
    if (m_window)
        m_window->removeEventFilter(this);
}

QQuickView *SignOutAlert::create(QQmlEngine &engine, AlertViewModel &viewModel)
{
    registerUiModule(engine);
    auto view = std::make_unique<QQuickView>(&engine, nullptr);
    view->setTitle(QStringLiteral("Brellow"));
    // Drawn whole by the kit, rounded like the panel: no frame of the window manager's, above
    // the panel (which stays on top itself).
    view->setFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&viewModel)}});
    view->setSource(ViewSources::url(QStringLiteral("AlertView")));
    if (view->status() != QQuickView::Ready || !view->rootObject()) {
        for (const QQmlError &error : view->errors())
            qWarning("The sign-out alert could not be created: %s", qPrintable(error.toString()));
        return nullptr;
    }
    return view.release();
}

QPoint SignOutAlert::origin(const QRect &panel, const QSize &alert, const QRect &available)
{
    QPoint point;
    if (panel.isValid() && !panel.isEmpty())
        point = QPoint(panel.left() + (panel.width() - alert.width()) / 2, panel.top() + belowPanelTop);
    else
        point = available.center() - QPoint(alert.width() / 2, alert.height() / 2);
    const auto inside = [](int start, int length, int low, int high) { return std::max(low, std::min(start, high + 1 - length)); };
    return QPoint(inside(point.x(), alert.width(), available.left(), available.right()),
                  inside(point.y(), alert.height(), available.top(), available.bottom()));
}

void SignOutAlert::ask(const Account &account, QWindow *near, AlertViewModel::Answer answer)
{
    ask(PanelAccountsSection::signOutMessage(account), PanelAccountsSection::signOutInformativeText(account), near, std::move(answer));
}

void SignOutAlert::ask(const QString &message, const QString &informativeText, QWindow *near, AlertViewModel::Answer answer)
{
    if (!m_window) {
        m_window.reset(create(m_engine, m_viewModel));
        if (!m_window) {
            // No alert to show: nothing is confirmed.
            if (answer)
                answer(false);
            return;
        }
        m_window->installEventFilter(this);
    }
    m_viewModel.ask(message, informativeText, QStringLiteral("Sign Out"), std::move(answer));
    // The texts are in: lay out before the window is placed and shown, so it appears at its size.
    ViewLayout::settle(*m_window);
    const bool beside = near && near->isVisible();
    QScreen *screen = beside ? near->screen() : QGuiApplication::primaryScreen();
    m_window->setTransientParent(beside ? near : nullptr);
    m_window->setModality(Qt::ApplicationModal);
    if (screen) {
        m_window->setScreen(screen);
        m_window->setPosition(origin(beside ? near->geometry() : QRect(), m_window->size(), screen->availableGeometry()));
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    if (QQuickItem *root = m_window->rootObject())
        root->forceActiveFocus();
}

void SignOutAlert::dismiss()
{
    m_viewModel.dismiss();
}

void SignOutAlert::onOpenChanged()
{
    // Answered: the window goes before the answer is acted on.
    if (!m_viewModel.isOpen() && m_window)
        m_window->hide();
}

bool SignOutAlert::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the window (the window manager's close, Alt+F4) is "Cancel"; the window is kept.
    if (m_window && watched == m_window.get() && event->type() == QEvent::Close) {
        event->ignore();
        m_viewModel.dismiss();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
