#pragma once

#include "async/CancelToken.h"
#include "platform/PendingValue.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The one place the tunnel is driven from. Connect, disconnect, a switch, a sign-in's start, a
// sign-out and start-up's activation (with its reconnect) run here one at a time, in the order they were asked. An
// operation reads what it acts on when it starts, not when it was asked, and bounds its own
// waits, so the queue always drains.
class TunnelQueue : public QObject
{
    Q_OBJECT

public:
    enum class Kind { connect, disconnect, switchAccount, signInStart, signOut, startup };
    using Body = std::function<QCoro::Task<void>(CancelToken)>;

    using QObject::QObject;
    ~TunnelQueue() override;

    // Queues an operation on behalf of `accountID` (empty: none in particular) and waits for its
    // end: what the body threw is rethrown, and a cancelled operation ends with CancelledError.
    QCoro::Task<void> run(Kind kind, QString accountID, Body body);
    // Queues it and returns at once; the body reports its own failures.
    void post(Kind kind, QString accountID, Body body);
    // Cancels the operations of this kind (for this Account, when one is named) that have not
    // ended: a queued one never runs, a running one is woken through its token.
    void cancel(Kind kind, const std::optional<QString> &accountID = std::nullopt);

    bool isIdle() const { return m_entries.empty(); }
    // How many operations were ever queued: a flow that must not act on what was asked after it
    // read the state compares it.
    quint64 asked() const { return m_asked; }
    // Whether an operation of this kind is queued or running (and not cancelled).
    bool holds(Kind kind) const;
    // Milliseconds the running operation has been running; -1 when none runs.
    qint64 runningFor() const { return m_running.isValid() ? m_running.elapsed() : -1; }

signals:
    // An operation was queued or ended.
    void changed();
    // An operation of this kind has ended and left the queue (after `changed`).
    void ended(TunnelQueue::Kind kind);

private:
    using Outcome = std::exception_ptr; // null: ended normally
    struct Entry
    {
        Kind kind;
        QString accountID;
        Body body;
        CancelToken token;
        std::shared_ptr<PendingValue<Outcome>> done = PendingValue<Outcome>::create();
    };

    std::shared_ptr<Entry> enqueue(Kind kind, QString accountID, Body body);
    QCoro::Task<void> drain();

    std::deque<std::shared_ptr<Entry>> m_entries;
    bool m_draining = false;
    quint64 m_asked = 0;
    QElapsedTimer m_running;
};
