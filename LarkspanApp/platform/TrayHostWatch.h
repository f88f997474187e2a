#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class QDBusServiceWatcher;

// Whether the desktop has a tray host, followed while the application runs: a StatusNotifierItem
// watcher on the session bus (its name's owner changes are signalled), or an X11 system tray
// (the owner of the screen's _NET_SYSTEM_TRAY_S0 selection, read every 2 s on X11; one round
// trip). `availableChanged` tells when the answer changes.
class TrayHostWatch final : public QObject
{
    Q_OBJECT

public:
    static constexpr int pollMs = 2000;

    explicit TrayHostWatch(QObject *parent = nullptr);
    ~TrayHostWatch() override;

    bool isAvailable() const { return m_available; }

    // The two answers, read now.
    static bool statusNotifierWatcherPresent();
    static bool xembedTrayPresent();

signals:
    void availableChanged(bool available);

private:
    void check();

    bool m_watcherPresent = false;

    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    QTimer m_poll;
    bool m_available = false;
};
