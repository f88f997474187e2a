#include "defaults/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Data values are stored as an object with one member, so that no text reads as data.
const QString dataMember = QStringLiteral("base64");
}

Defaults::Defaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

Defaults Defaults::inMemory()
{
    return Defaults();
}

QString Defaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/brellow/defaults.json");
}

void Defaults::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isObject()) {
        m_values = document.object();
        return;
    }
    // A damaged file is set aside rather than overwritten by the next write, so that nothing
    // the user had is silently lost.
    const QString aside = m_filePath + QStringLiteral(".damaged");
    QFile::remove(aside);
    QFile::rename(m_filePath, aside);
}

bool Defaults::persist() const
{
    if (m_filePath.isEmpty())
        return true;
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        return false;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    return file.commit();
}

bool Defaults::set(const QString &key, const QJsonValue &value)
{
    m_values.insert(key, value);
    return persist();
}

std::optional<bool> Defaults::boolValue(const QString &key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QString> Defaults::string(const QString &key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> Defaults::number(const QString &key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue encoded = object.value(dataMember);
    if (object.size() != 1 || !encoded.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool Defaults::contains(const QString &key) const
{
    return m_values.contains(key);
}

bool Defaults::setBool(const QString &key, bool value)
{
    return set(key, value);
}

bool Defaults::setString(const QString &key, const QString &value)
{
    return set(key, value);
}

bool Defaults::setNumber(const QString &key, double value)
{
    return set(key, value);
}

bool Defaults::setData(const QString &key, const QByteArray &value)
{
    return set(key, QJsonObject{{dataMember, QString::fromLatin1(value.toBase64())}});
}

bool Defaults::remove(const QString &key)
{
    if (!m_values.contains(key))
        return true;
    m_values.remove(key);
    return persist();
}
