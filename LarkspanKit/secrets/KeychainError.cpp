#include "secrets/KeychainError.h"

KeychainError::KeychainError(qint32 status, QString message, Cause cause)
    : m_status(status)
    , m_message(std::move(message))
    , m_cause(cause)
{
}

KeychainError KeychainError::unavailable(qint32 status, const QString &reason)
{
    QString text = QStringLiteral("The desktop keyring (Secret Service) is not available");
    text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason;
    return KeychainError(status, text, Cause::unavailable);
}

KeychainError KeychainError::locked(qint32 status, const QString &sentence)
{
    return KeychainError(status, sentence, Cause::locked);
}

QString KeychainError::description() const
{
    if (!m_message.isEmpty())
        return m_message;
    return QStringLiteral("Keychain error %1").arg(m_status);
}
