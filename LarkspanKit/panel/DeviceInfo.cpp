#include "panel/DeviceInfo.h"

#include "panel/JsonFields.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

DeviceInfo::DeviceInfo(QString name, QString os, QString appVersion, std::optional<QString> client,
                       std::optional<QString> osVersion, std::optional<LoopbackOffer> loopback)
    : m_name(firstGraphemes(name, maxNameLength))
    , m_os(std::move(os))
    , m_appVersion(std::move(appVersion))
    , m_client(std::move(client))
    , m_osVersion(std::move(osVersion))
    , m_loopback(std::move(loopback))
{
}

DeviceInfo DeviceInfo::legacy() const
{
    return DeviceInfo(m_name, m_os, m_appVersion, m_client);
}

QString DeviceInfo::firstGraphemes(const QString &text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        if (++seen == count)
            return text.left(position);
    }
    return text;
}

QJsonObject DeviceInfo::toJson() const
{
    QJsonObject object{
        {QStringLiteral("name"), m_name},
        {QStringLiteral("os"), m_os},
        {QStringLiteral("app_version"), m_appVersion},
    };
    if (m_client)
        object.insert(QStringLiteral("client"), *m_client);
    if (m_osVersion)
        object.insert(QStringLiteral("os_version"), *m_osVersion);
    if (m_loopback)
        object.insert(QStringLiteral("loopback"), m_loopback->toJson());
    return object;
}

QByteArray DeviceInfo::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

DeviceInfo DeviceInfo::decode(const QByteArray &bytes)
{
    const JsonFields fields = JsonFields::parse(bytes);
    std::optional<LoopbackOffer> loopback;
    if (const auto offer = fields.optionalObject(QStringLiteral("loopback")))
        loopback = LoopbackOffer::fromJson(*offer);
    return DeviceInfo(fields.requiredString(QStringLiteral("name")), fields.requiredString(QStringLiteral("os")),
                      fields.requiredString(QStringLiteral("app_version")),
                      fields.optionalString(QStringLiteral("client")),
                      fields.optionalString(QStringLiteral("os_version")), loopback);
}
