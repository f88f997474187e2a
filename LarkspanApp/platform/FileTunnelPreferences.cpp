#include "platform/FileTunnelPreferences.h"

#include "async/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace {

const QString configurationsKey = QStringLiteral("configurations");

[[noreturn]] void fail(const QString &text)
{
    throw TunnelError(TunnelError::Domain::vpn, text);
}

QString idOf(const QJsonValue &entry)
{
    return entry.toObject().value(QStringLiteral("id")).toString();
}

} // namespace

FileTunnelPreferences::FileTunnelPreferences(QString filePath)
    : m_filePath(std::move(filePath))
{
}

QString FileTunnelPreferences::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/brellow/tunnel-configurations.json");
}

QJsonArray FileTunnelPreferences::readEntries() const
{
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("The tunnel configuration could not be read: %1").arg(file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject() || !document.object().value(configurationsKey).isArray())
        fail(QStringLiteral("The saved tunnel configuration is damaged."));
    return document.object().value(configurationsKey).toArray();
}

QJsonArray FileTunnelPreferences::readEntriesForUpdate() const
{
    try {
        return readEntries();
    } catch (const TunnelError &) {
        if (!QFile::exists(m_filePath))
            throw;
        const QString aside = m_filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (!QFile::rename(m_filePath, aside))
            fail(QStringLiteral("The damaged tunnel configuration could not be set aside."));
        return {};
    }
}

void FileTunnelPreferences::writeEntries(const QJsonArray &entries) const
{
    const QString directory = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(directory))
        fail(QStringLiteral("The folder %1 could not be created.").arg(directory));
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("The tunnel configuration could not be saved: %1").arg(file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{configurationsKey, entries}}).toJson(QJsonDocument::Indented));
    if (!file.commit())
        fail(QStringLiteral("The tunnel configuration could not be saved: %1").arg(file.errorString()));
}

QCoro::Task<QList<TunnelConfiguration>> FileTunnelPreferences::loadAll()
{
    QList<TunnelConfiguration> configurations;
    for (const QJsonValue &entry : readEntries()) {
        if (const auto configuration = TunnelConfiguration::fromJson(entry.toObject()))
            configurations.append(*configuration);
    }
    co_return configurations;
}

QCoro::Task<TunnelConfiguration> FileTunnelPreferences::save(TunnelConfiguration configuration)
{
    if (configuration.identifier.isEmpty())
        configuration.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonArray entries = readEntriesForUpdate();
    bool replaced = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (idOf(entries.at(i)) == configuration.identifier) {
            entries.replace(i, configuration.toJson());
            replaced = true;
            break;
        }
    }
    if (!replaced)
        entries.append(configuration.toJson());
    writeEntries(entries);
    co_return configuration;
}

QCoro::Task<TunnelConfiguration> FileTunnelPreferences::reload(TunnelConfiguration configuration)
{
    for (const QJsonValue &entry : readEntries()) {
        if (idOf(entry) != configuration.identifier)
            continue;
        if (const auto saved = TunnelConfiguration::fromJson(entry.toObject()))
            co_return *saved;
        fail(QStringLiteral("The saved tunnel configuration is damaged."));
    }
    fail(QStringLiteral("The tunnel configuration is no longer saved."));
}

QCoro::Task<void> FileTunnelPreferences::remove(TunnelConfiguration configuration)
{
    const QJsonArray entries = readEntries();
    QJsonArray kept;
    for (const QJsonValue &entry : entries) {
        if (idOf(entry) != configuration.identifier)
            kept.append(entry);
    }
    if (kept.size() != entries.size())
        writeEntries(kept);
    co_return;
}
