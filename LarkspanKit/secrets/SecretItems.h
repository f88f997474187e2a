#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// A small key/value store of bytes under text keys, all under one service. The account store
// writes through it; KeychainItems keeps the values in the desktop keyring, MemoryItems in
// memory. Every operation may fail with KeychainError. "Not found" is never an error: it is an
// empty list, no value, or success.
class SecretItems
{
public:
    virtual ~SecretItems() = default;

    // Every key in the store, in the order the store gives them.
    virtual QStringList accounts() const = 0;
    // The bytes under `key`, or none when the key is absent.
    virtual std::optional<QByteArray> read(const QString &key) const = 0;
    // Creates or replaces the value under `key`.
    virtual void write(const QString &key, const QByteArray &bytes) = 0;
    // Deletes the value under `key`; an absent key is no error. (The operation is `delete` in
    // the store's protocol, which C++ reserves as a keyword, hence `remove`.)
    virtual void remove(const QString &key) = 0;
};
