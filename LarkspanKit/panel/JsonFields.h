#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// Strict reading of one JSON object's members, for the records the Panel sends. A required
// member that is missing, null or of another JSON type fails the whole record with a
// DecodingError; an optional member may be missing or null (both read as absent) but must
// have the right type when present. Members not asked for are ignored. Error texts name the
// member, never its value: some values are secrets.
class JsonFields
{
public:
    explicit JsonFields(QJsonObject object, QString path = {});
    // The top-level object in `bytes`; anything else (not JSON, an array, text anywhere that
    // is not valid Unicode) fails.
    static JsonFields parse(const QByteArray &bytes);

    QString requiredString(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    // A JSON number with no fractional part that fits in 64 bits.
    qint64 requiredInt64(const QString &key) const;
    // A string in the Panel's date format; a string that is not fails with "bad date {value}".
    std::optional<QDateTime> optionalDate(const QString &key) const;
    JsonFields requiredObject(const QString &key) const;
    std::optional<JsonFields> optionalObject(const QString &key) const;

private:
    // The member, or nothing when it is missing or null.
    std::optional<QJsonValue> member(const QString &key) const;
    QJsonValue required(const QString &key) const;
    [[noreturn]] void typeMismatch(const QString &key, const char *expected) const;
    QString pathTo(const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};
