#pragma once

#include "secrets/KeychainError.h"
#include "secrets/MemoryItems.h"

#include <QSet>

// A memory store that fails on demand with a KeychainError, for the failure paths that a
// healthy keyring never takes. Each switch names the keys whose operation fails ("*" for all).
class FailingItems final : public SecretItems
{
public:
    bool failAccounts = false;
    QSet<QString> failRead;
    QSet<QString> failWrite;
    QSet<QString> failRemove;

    static KeychainError error() { return KeychainError(36, QStringLiteral("The keyring is locked.")); }

    QStringList accounts() const override
    {
        if (failAccounts)
            throw error();
        return m_items.accounts();
    }
    std::optional<QByteArray> read(const QString &key) const override
    {
        if (fails(failRead, key))
            throw error();
        return m_items.read(key);
    }
    void write(const QString &key, const QByteArray &bytes) override
    {
        if (fails(failWrite, key))
            throw error();
        m_items.write(key, bytes);
    }
    void remove(const QString &key) override
    {
        if (fails(failRemove, key))
            throw error();
        m_items.remove(key);
    }

private:
    static bool fails(const QSet<QString> &keys, const QString &key)
    {
        return keys.contains(key) || keys.contains(QStringLiteral("*"));
    }

    MemoryItems m_items;
};
