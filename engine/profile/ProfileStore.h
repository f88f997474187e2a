#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The engine's state, one JSON file per profile: <state>/default.json for the default state and
// <state>/profiles/<id>.json for an Account's own. Files are 0600 in 0700 folders and written
// atomically. They hold the profile's secrets (its WireGuard private key, device token, an auth
// key not yet spent), which leave the engine only towards their owners: the key to
// wireguard-go, the tokens to the Panel.
class ProfileStore
{
public:
    explicit ProfileStore(QString folder);

    // Makes sure the folders are private (created 0700, existing ones checked).
    bool prepare(QString *error) const;
    QString folder() const { return m_folder; }

    QJsonObject load(const QString &profile) const;
    bool save(const QString &profile, const QJsonObject &state) const;
    void forget(const QString &profile) const;
    // Drops every own-state profile but those in `keep`; returns the names dropped.
    QStringList prune(const QStringList &keep) const;

private:
    QString path(const QString &profile) const;

    QString m_folder;
};
