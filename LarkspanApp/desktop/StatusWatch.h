#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class AppModel;

// Keeps the engine's status loop running for clients of the desktop bus. The panel runs the loop
// while it is shown; nobody else looks at the status unless a bus client does. A client that
// reads the state or calls Watch is taken to watch for one lease from then on: the loop runs (it
// starts at once when it was off, so the client soon sees a fresh status) and stops when the
// lease runs out with the panel hidden. A client that follows the state (brellowctl watch) calls
// Watch more often than the lease.
class StatusWatch final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultLease{15000};

    // `panelShown` tells whether the panel is up (it runs the loop itself meanwhile).
    StatusWatch(AppModel &model, std::function<bool()> panelShown, std::chrono::milliseconds lease = defaultLease,
                QObject *parent = nullptr);

    // A client watches from now on, for one lease.
    void renew();
    // The panel hid and stopped the loop: a watching client keeps it on.
    void panelHidden();
    bool isWatched() const { return m_lease.isActive(); }

private:
    void leaseEnded();

    AppModel &m_model;
    std::function<bool()> m_panelShown;
    QTimer m_lease;
};
