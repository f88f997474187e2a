#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace detail {
// The shared state behind a CancelToken; a QObject so that cancellation is a signal.
class CancelState : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
signals:
    void cancelRequested();
};
}

// A cheap, copyable handle to one cancellation flag. A task checks it at each suspension point;
// waits it starts (sleeps, HTTP requests) subscribe to it and end early when it fires.
class CancelToken
{
public:
    // A fresh token that is not cancelled.
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when the token has been cancelled.
    void throwIfCancelled() const;

    // Calls `handler` (in `context`'s thread, while `context` lives) when the token is cancelled.
    // Calls it at once, synchronously, when the token already is.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> handler) const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<detail::CancelState> m_state;
};
