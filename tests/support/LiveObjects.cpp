#include "LiveObjects.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtGlobal>
#include <unordered_set>

// Qt's hook table (qhooks_p.h): slots 3 and 4 are called for each QObject built and destroyed.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {

constexpr int addObjectHook = 3;
constexpr int removeObjectHook = 4;

QMutex lock;
std::unordered_set<QObject *> *live = nullptr;

void added(QObject *object)
{
    QMutexLocker locker(&lock);
    if (live)
        live->insert(object);
}

void removed(QObject *object)
{
    QMutexLocker locker(&lock);
    if (live)
        live->erase(object);
}

} // namespace

LiveObjects::LiveObjects()
{
    QMutexLocker locker(&lock);
    Q_ASSERT(!live);
    live = new std::unordered_set<QObject *>;
    qtHookData[addObjectHook] = reinterpret_cast<quintptr>(&added);
    qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(&removed);
}

LiveObjects::~LiveObjects()
{
    QMutexLocker locker(&lock);
    qtHookData[addObjectHook] = 0;
    qtHookData[removeObjectHook] = 0;
    delete std::exchange(live, nullptr);
}

QMap<QString, int> LiveObjects::byClass() const
{
    QMutexLocker locker(&lock);
    QMap<QString, int> classes;
    for (QObject *object : *live)
        ++classes[QString::fromLatin1(object->metaObject()->className())];
    return classes;
}

int LiveObjects::count() const
{
    QMutexLocker locker(&lock);
    return int(live->size());
}

QString LiveObjects::growth(const QMap<QString, int> &before, const QMap<QString, int> &after)
{
    QStringList grown;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const int more = it.value() - before.value(it.key());
        if (more > 0)
            grown << QStringLiteral("%1 +%2").arg(it.key()).arg(more);
    }
    return grown.join(QStringLiteral(", "));
}
