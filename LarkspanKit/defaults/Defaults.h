#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The user-defaults store: typed values under text keys. The file-backed store keeps one JSON
// object in a file, rewritten atomically on every change; the in-memory store is for tests and
// for runs that must not touch the user's settings. A read of another type than the stored one
// reads as absent, so a damaged or foreign value never masquerades as a setting.
class Defaults
{
public:
    // The store in `filePath` (created on the first write).
    explicit Defaults(QString filePath);
    // A store that lives in memory only.
    static Defaults inMemory();
    // The user's store: $XDG_CONFIG_HOME/brellow/defaults.json.
    static QString standardPath();

    Defaults(Defaults &&) = default;
    Defaults &operator=(Defaults &&) = default;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    bool contains(const QString &key) const;

    // Each write persists at once; false when the file could not be written (the value is
    // still held for this run).
    bool setBool(const QString &key, bool value);
    bool setString(const QString &key, const QString &value);
    bool setNumber(const QString &key, double value);
    bool setData(const QString &key, const QByteArray &value);
    bool remove(const QString &key);

    QString filePath() const { return m_filePath; }

private:
    Defaults() = default;
    bool set(const QString &key, const QJsonValue &value);
    void load();
    bool persist() const;

    QString m_filePath; // empty: in memory only
    QJsonObject m_values;
};
