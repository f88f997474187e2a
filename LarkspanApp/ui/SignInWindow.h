#pragma once

#include "model/SignInWindowControl.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>

class AppModel;
class QQmlEngine;
class QQuickView;
class QQuickWindow;
class SignInViewModel;

// The floating sign-in window: one per process, created when the model first asks for it and
// kept until the process ends. It floats above other windows on every workspace the window
// system lets it (docs/windows.md), is placed in the top-right corner of the screen's
// available area when it appears, and shows the SignInView of the model's sign-in state.
// Closing it cancels the sign-in; the window itself stays for the next one.
class SignInWindow final : public SignInWindowControl
{
public:
    static constexpr int width = 340;
    static constexpr int rightMargin = 16;
    static constexpr int topMargin = 12;

    explicit SignInWindow(AppModel &model);
    ~SignInWindow() override;

    void showWithoutActivating() override;
    void showActivating() override;
    void hide() override;

    // The window, once the model has asked for it (tests).
    QQuickWindow *window() const;
    SignInViewModel *viewModel() const { return m_viewModel.get(); }

    // A sign-in window over `viewModel`, configured like the one the model shows but not shown
    // and not placed: for renders without a screen. Null (with a warning) when the view cannot
    // be loaded. The caller owns it; `engine` and `viewModel` must outlive it.
    static QQuickView *create(QQmlEngine &engine, SignInViewModel &viewModel);
    // The window's top-left corner: 16 points from the right and 12 below the top of the
    // screen's available area `available`.
    static QPoint origin(const QRect &available, const QSize &size);

private:
    void show(bool activating);
    bool ensureWindow();
    void place();

    AppModel &m_model;
    std::unique_ptr<SignInViewModel> m_viewModel;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_window;
};
