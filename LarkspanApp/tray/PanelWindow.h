#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

class AppModel;
class QQuickView;

// The panel as a popup under the tray icon: a frameless window above the others, as wide as the
// panel's view and exactly as tall as its content, placed by PanelPlacement each time it appears
// (and again when its height changes while it is up). It takes the keyboard focus and hides when
// it loses it or on Escape. While it is up the model polls the engine's status.
class PanelWindow final : public QObject
{
    Q_OBJECT

public:
    // A click on the tray icon that takes the focus from the open panel hides it, and then
    // arrives as an activation: one that comes this soon after such a hide, with the pointer
    // on the icon, is that same click and does not open the panel again.
    static constexpr int sameClickMs = 500;

    // `view` is the panel's view, built but not shown; the window owns it from here on.
    // `willShow` runs before every appearance (the view resets its own state there).
    PanelWindow(AppModel &model, QQuickView *view, std::function<void()> willShow = {}, QObject *parent = nullptr);
    ~PanelWindow() override;

    QQuickView *view() const { return m_view.get(); }
    bool isShown() const;

    // `iconGeometry`: where the tray icon is on the screen, or an empty rectangle when unknown.
    void toggle(const QRect &iconGeometry);
    void show(const QRect &iconGeometry);
    void hide();
    // Gives the open panel the focus again (after its alert closed).
    void activate();

    // Without a tray the status loop runs all the time (for the desktop bus): the panel then
    // leaves polling on when it hides.
    void setStopsPollingWhenHidden(bool stops) { m_stopsPollingWhenHidden = stops; }

signals:
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void onActiveChanged();

    AppModel &m_model;
    std::unique_ptr<QQuickView> m_view;
    std::function<void()> m_willShow;
    QRect m_iconGeometry;
    bool m_stopsPollingWhenHidden = true;
    bool m_wasActive = false;
    // When a focus loss last hid the panel while the pointer was on the icon.
    QElapsedTimer m_hiddenUnderPointer;
};
