#pragma once

#include "platform/TunnelPreferences.h"

#include <QJsonArray>

// The saved tunnel configurations as one JSON file, rewritten atomically on every change.
// Entries this version cannot read are kept as they are, and a file that is not JSON is set
// aside beside it before the first write, so nothing saved is ever lost silently.
class FileTunnelPreferences : public TunnelPreferences
{
public:
    explicit FileTunnelPreferences(QString filePath);
    // $XDG_CONFIG_HOME/brellow/tunnel-configurations.json
    static QString standardPath();

    QString filePath() const { return m_filePath; }

    QCoro::Task<QList<TunnelConfiguration>> loadAll() override;
    QCoro::Task<TunnelConfiguration> save(TunnelConfiguration configuration) override;
    QCoro::Task<TunnelConfiguration> reload(TunnelConfiguration configuration) override;
    QCoro::Task<void> remove(TunnelConfiguration configuration) override;

private:
    // The stored entries; throws when the file exists but cannot be read or is not ours.
    QJsonArray readEntries() const;
    // Like readEntries(), but a damaged file is moved aside and counts as empty.
    QJsonArray readEntriesForUpdate() const;
    void writeEntries(const QJsonArray &entries) const;

    QString m_filePath;
};
