#include "async/CancelToken.h"

#include "async/Errors.h"

CancelToken::CancelToken()
    : m_state(std::make_shared<detail::CancelState>())
{
}

void CancelToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    emit m_state->cancelRequested();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const
{
    if (m_state->cancelled)
        throw CancelledError();
}

QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> handler) const
{
    if (m_state->cancelled) {
        handler();
        return {};
    }
    return QObject::connect(m_state.get(), &detail::CancelState::cancelRequested, context, std::move(handler));
}
