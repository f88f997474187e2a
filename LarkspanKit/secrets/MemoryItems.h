#pragma once

#include "secrets/SecretItems.h"

#include <QHash>
#include <QMutex>

// A SecretItems store that lives in memory, for runs and tests that want no keyring. One
// instance may be shared between threads (hold it through a std::shared_ptr): every operation
// holds the one lock for its whole body. None of them fails.
class MemoryItems final : public SecretItems
{
public:
    MemoryItems() = default;
    MemoryItems(const MemoryItems &) = delete;
    MemoryItems &operator=(const MemoryItems &) = delete;

    QStringList accounts() const override;
    std::optional<QByteArray> read(const QString &key) const override;
    void write(const QString &key, const QByteArray &bytes) override;
    void remove(const QString &key) override;

private:
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_items;
};
