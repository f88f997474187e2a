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

    explicit KeychainError(qint32 status, QString message = {});

    // No Secret Service could be reached (no session bus, or nothing owns
    // org.freedesktop.secrets); `reason` is what D-Bus said.
    static KeychainError unavailable(qint32 status, const QString &reason);

    qint32 status() const { return m_status; }
    QString message() const { return m_message; }
    // The message of the keyring when it gave one, else "Keychain error {status}".
    QString description() const override;

    bool operator==(const KeychainError &other) const
    {
        return m_status == other.m_status && m_message == other.m_message;
    }

private:
    qint32 m_status;
    QString m_message;
};
