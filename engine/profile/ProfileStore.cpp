/*
 * Keeps each profile's state as a JSON file, with the path derived from the profile's name and an
 * empty name meaning the default state. prepare() has to come before save(), which does not create
 * folders.
 */
#include "ProfileStore.h"

#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

ProfileStore::ProfileStore(QString folder)
    : m_folder(std::move(folder))
{
}

bool ProfileStore::prepare(QString *error) const
{
    return PrivateFolder::use(m_folder, error) && PrivateFolder::use(m_folder + QStringLiteral("/profiles"), error);
}

QString ProfileStore::path(const QString &profile) const
{
    if (profile.isEmpty())
        return m_folder + QStringLiteral("/default.json");
    return m_folder + QStringLiteral("/profiles/") + profile + QStringLiteral(".json");
}

// A missing, unreadable or malformed file gives an empty object, the same as a profile never
// saved.
QJsonObject ProfileStore::load(const QString &profile) const
{
    QFile file(path(profile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool ProfileStore::save(const QString &profile, const QJsonObject &state) const
{
    QSaveFile file(path(profile));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before a byte of the secrets is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
    // Only commit() replaces the old file; after a failed write it returns false and the old state
    // stays.
    return file.commit();
}

void ProfileStore::forget(const QString &profile) const
{
    QFile::remove(path(profile));
}

QStringList ProfileStore::prune(const QStringList &keep) const
{
    QStringList dropped;
    const QDir folder(m_folder + QStringLiteral("/profiles"));
    for (const QString &file : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        // Cuts off ".json", so "abc.json" is compared as "abc". default.json lies outside this
        // folder and is never pruned.
        const QString name = file.chopped(5);
        if (!keep.contains(name)) {
            forget(name);
            dropped << name;
        }
    }
    return dropped;
}
