#pragma once

#include "ui/AlertViewModel.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

struct Account;
class QQmlEngine;
class QQuickView;
class QWindow;

// The confirmation before a sign-out, drawn with the application's kit (AlertView.qml) in a
// window of its own beside the panel: the question, what signing out means for this computer,
// and the buttons "Sign Out" (the default, Return) and "Cancel" (Escape, and closing the window).
// Only "Sign Out" confirms. It never runs an event loop of its own: `ask` shows it and returns,
// and the answer comes through the callback, so no handler of the panel waits under it. While it
// is up it is application-modal, so the panel it came from takes no input.
class SignOutAlert final : public QObject
{
    Q_OBJECT

public:
    static constexpr int width = 300;
    // How far below the top of the panel the alert's top sits: under the panel's header.
    static constexpr int belowPanelTop = 48;

    // The window is made on the first question, with `engine` (which must outlive it).
    explicit SignOutAlert(QQmlEngine &engine, QObject *parent = nullptr);
    ~SignOutAlert() override;

    // Shows the question about signing out of `account` next to `near` (the panel's window; null
    // or hidden: centred on the primary screen) and returns. An open question is answered
    // "Cancel" first.
    void ask(const Account &account, QWindow *near, AlertViewModel::Answer answer);
    void ask(const QString &message, const QString &informativeText, QWindow *near, AlertViewModel::Answer answer);
    // Closes an open question as "Cancel".
    void dismiss();

    bool isOpen() const { return m_viewModel.isOpen(); }
    AlertViewModel &viewModel() { return m_viewModel; }
    QQuickView *window() const { return m_window.get(); }

    // Where the alert goes: centred on the panel's width, under its header, wholly inside the
    // available area; centred in the area when there is no panel.
    static QPoint origin(const QRect &panel, const QSize &alert, const QRect &available);

    // An alert window over `viewModel`, configured but not shown, as large as its content (for
    // renders without a screen, and for the alert itself). The caller owns it.
    static QQuickView *create(QQmlEngine &engine, AlertViewModel &viewModel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onOpenChanged();

    QQmlEngine &m_engine;
    AlertViewModel m_viewModel;
    std::unique_ptr<QQuickView> m_window;
};
