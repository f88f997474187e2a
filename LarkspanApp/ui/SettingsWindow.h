#pragma once

#include <memory>

class AppModel;
class QQmlEngine;
class QQuickView;
class SettingsViewModel;
class Updater;

// The settings window "Brellow Settings": created on first opening and kept until the process
// ends; closing it only hides it, and the next opening shows the same window with the same
// view state. 460 points wide, as tall as its content, not resizable.
class SettingsWindow
{
public:
    static constexpr int width = 460;

    // `updater` may be null (no update checks from the window).
    SettingsWindow(AppModel &model, Updater *updater);
    ~SettingsWindow();

    // Creates the window if needed, centres it on the screen when it is not visible, shows it
    // and asks for the focus.
    void open();

    QQuickView *window() const { return m_window.get(); }
    SettingsViewModel *viewModel() const { return m_viewModel.get(); }

    // A settings window over `viewModel`, configured like the one `open` shows but not shown:
    // for renders without a screen. Null (with a warning) when the view cannot be loaded. The
    // caller owns it; `engine` and `viewModel` must outlive it.
    static QQuickView *create(QQmlEngine &engine, SettingsViewModel &viewModel);

private:
    bool ensureWindow();

    AppModel &m_model;
    Updater *m_updater;
    std::unique_ptr<SettingsViewModel> m_viewModel;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_window;
};
