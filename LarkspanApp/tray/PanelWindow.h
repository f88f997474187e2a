#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class QQuickView;

// The panel as a popup under the tray icon: a frameless window above the others, as wide as the
// panel's view and exactly as tall as its content, placed by PanelPlacement each time it appears
// (and again when its height changes while it is up). It takes the keyboard focus and hides when
// it loses it or on Escape. While it is up the model polls the engine's status (with a tray or
// without; a bus client that watches keeps the loop on by itself: StatusWatch).
class PanelWindow final : public QObject
{
    Q_OBJECT

public:
    // A click on the tray icon that takes the focus from the open panel hides it, and then
    // arrives as an activation: one that comes this soon after such a hide is that same click
    // and does not open the panel again. (Where the tray tells the icon's place, the pointer
    // must also have been on the icon; StatusNotifierItem trays never tell it.)
    static constexpr int sameClickMs = 500;

    // `view` is the panel's view, built but not shown; the window owns it from here on.
    // `willShow` runs before every appearance (the view resets its own state there).
    PanelWindow(AppModel &model, QQuickView *view, std::function<void()> willShow = {}, QObject *parent = nullptr);
    // The view is built by `makeView` when the panel is first shown (start-up does not load a
    // view nobody has asked to see); null from it leaves the panel unshown.
    PanelWindow(AppModel &model, std::function<QQuickView *()> makeView, std::function<void()> willShow = {},
                QObject *parent = nullptr);
    ~PanelWindow() override;

    // Null until the panel is first shown when it is built on demand.
    QQuickView *view() const { return m_view.get(); }
    bool isShown() const;

    // `iconGeometry`: where the tray icon is on the screen, or an empty rectangle when unknown
    // (then the pointer's place, where the click was, stands for it).
    void toggle(const QRect &iconGeometry);
    void show(const QRect &iconGeometry);
    void hide();
    // Shows the panel again where it was and gives it the focus (after its alert closed, which
    // may have hidden it: the window manager hands the focus elsewhere as the alert goes). Only
    // a focus the panel has had since then hides it.
    void activateAgain();

    // Without a tray host the panel is an ordinary window: titled "Brellow", closable, in the
    // window list and Alt+Tab, opaque, where it was last left (centred the first time); losing
    // the focus and Escape do not hide it. Ending the mode while the window is up waits for
    // its next close (`windowModeEnded` then).
    void setWindowMode(bool on);
    bool windowMode() const { return m_windowMode; }

signals:
    void shownChanged(bool shown);
    void windowModeEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the view on first use; false when it cannot be built.
    bool ensureView();
    void adoptView(QQuickView *view);
    void place();
    void applyFlags();
    void onActiveChanged();
    void onVisibleChanged(bool visible);
    void closePopups();

    AppModel &m_model;
    std::function<QQuickView *()> m_makeView;
    std::unique_ptr<QQuickView> m_view;
    std::function<void()> m_willShow;
    // Where the icon (or, when the tray does not say, the click) was at the last opening.
    QRect m_iconGeometry;
    bool m_iconKnown = false;
    bool m_windowMode = false;
    bool m_endWindowModeAtClose = false;
    std::optional<QPoint> m_windowPosition;
    bool m_wasActive = false;
    // When a focus loss last hid the panel (not while the pointer was off a known icon).
    QElapsedTimer m_hiddenByFocusLoss;
};
