#include "secrets/MemoryItems.h"

#include <QMutexLocker>

QStringList MemoryItems::accounts() const
{
    QMutexLocker locker(&m_lock);
    return m_items.keys();
}

std::optional<QByteArray> MemoryItems::read(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_items.constFind(key);
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

void MemoryItems::write(const QString &key, const QByteArray &bytes)
{
    QMutexLocker locker(&m_lock);
    m_items.insert(key, bytes);
}

void MemoryItems::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_items.remove(key);
}
