#include "model/TunnelQueue.h"

#include "async/Errors.h"
#include "async/TaskHandle.h"

#include <QPointer>

#include <algorithm>

TunnelQueue::~TunnelQueue()
{
    // Whoever waits on an operation hears that it was cancelled; a body still suspended finds
    // its owner gone when it resumes.
    for (const std::shared_ptr<Entry> &entry : m_entries) {
        entry->token.cancel();
        entry->done->settle(std::make_exception_ptr(CancelledError()));
    }
}

std::shared_ptr<TunnelQueue::Entry> TunnelQueue::enqueue(Kind kind, QString accountID, Body body)
{
    auto entry = std::make_shared<Entry>(Entry{kind, std::move(accountID), std::move(body), CancelToken()});
    m_entries.push_back(entry);
    ++m_asked;
    emit changed();
    if (!m_draining) {
        m_draining = true;
        // Runs up to its first suspension here: an operation asked of an idle queue starts now.
        TaskHandle::start([this](CancelToken) { return drain(); });
    }
    return entry;
}

QCoro::Task<void> TunnelQueue::run(Kind kind, QString accountID, Body body)
{
    const std::shared_ptr<Entry> entry = enqueue(kind, std::move(accountID), std::move(body));
    const Outcome outcome = co_await entry->done->wait();
    if (outcome)
        std::rethrow_exception(outcome);
}

void TunnelQueue::post(Kind kind, QString accountID, Body body)
{
    enqueue(kind, std::move(accountID), std::move(body));
}

void TunnelQueue::cancel(Kind kind, const std::optional<QString> &accountID)
{
    bool cancelled = false;
    for (const std::shared_ptr<Entry> &entry : m_entries) {
        if (entry->kind == kind && (!accountID || entry->accountID == *accountID) && !entry->token.isCancelled()) {
            entry->token.cancel();
            cancelled = true;
        }
    }
    // What `holds` answers changed only if something was cancelled.
    if (cancelled)
        emit changed();
}

bool TunnelQueue::holds(Kind kind) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [kind](const std::shared_ptr<Entry> &entry) { return entry->kind == kind && !entry->token.isCancelled(); });
}

QCoro::Task<void> TunnelQueue::drain()
{
    QPointer<TunnelQueue> self(this);
    while (!m_entries.empty()) {
        // Held here: the body (and what it captured) lives until it has ended.
        const std::shared_ptr<Entry> entry = m_entries.front();
        Outcome outcome;
        m_running.start();
        if (entry->token.isCancelled()) {
            outcome = std::make_exception_ptr(CancelledError());
        } else {
            try {
                co_await entry->body(entry->token);
            } catch (...) {
                outcome = std::current_exception();
            }
        }
        entry->done->settle(outcome);
        if (!self)
            co_return;
        m_running.invalidate();
        m_entries.pop_front();
        emit changed();
        if (!self)
            co_return;
        emit ended(entry->kind);
    }
    m_draining = false;
}
