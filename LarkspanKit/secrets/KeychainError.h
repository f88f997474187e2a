#pragma once

#include "async/Errors.h"

#include <QString>
#include <QtGlobal>

// A failure of the keychain store. `status` is the code of the failure: on Linux the GError
// code that the Secret Service or D-Bus reported (its domain tells codes apart only together
// with the message, which is why the message is kept beside it). "Not found" is never a
// KeychainError.
class KeychainError : public AppError
{
public:
    // Our own refusal of a parameter the keyring cannot hold faithfully (a key with a NUL
    // character, text that is not valid Unicode); the same code the macOS keychain uses.
    static constexpr qint32 invalidParameter = -50;

    // What kind of failure it is, for callers that react to more than the text.
    enum class Cause {
        failure,     // the keyring refused or failed this one call
        unavailable, // no Secret Service answers (see unavailable())
        locked,      // the items are in a locked collection that was not unlocked (see locked())
    };

    explicit KeychainError(qint32 status, QString message = {}, Cause cause = Cause::failure);

    // No Secret Service could be reached (no session bus, or nothing owns
    // org.freedesktop.secrets); `reason` is what D-Bus said.
    static KeychainError unavailable(qint32 status, const QString &reason);
    // Items of the store are in a locked collection and unlocking it was dismissed or failed,
    // so the operation could not be done; `sentence` says which. Never "not found": what a
    // locked collection holds is unknown, not absent.
    static KeychainError locked(qint32 status, const QString &sentence);

    qint32 status() const { return m_status; }
    QString message() const { return m_message; }
    Cause cause() const { return m_cause; }
    // The message of the keyring when it gave one, else "Keychain error {status}".
    QString description() const override;

    bool operator==(const KeychainError &other) const
    {
        return m_status == other.m_status && m_message == other.m_message && m_cause == other.m_cause;
    }

private:
    qint32 m_status;
    QString m_message;
    Cause m_cause;
};
