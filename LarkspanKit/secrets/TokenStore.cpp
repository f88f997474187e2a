#include "secrets/TokenStore.h"

#include "async/Errors.h"
#include "secrets/EncodingError.h"

TokenStore::TokenStore(QString service, std::optional<QString> accessGroup, bool dataProtection)
    : m_items(std::move(service), std::move(accessGroup), dataProtection)
{
}

std::optional<StoredDevice> TokenStore::load() const
{
    const std::optional<QByteArray> bytes = m_items.read(QLatin1String(account));
    if (!bytes)
        return std::nullopt;
    std::optional<StoredDevice> device = StoredDevice::fromJson(*bytes);
    if (!device)
        throw DecodingError(QStringLiteral("The \"device\" item is not a device record."));
    return device;
}

void TokenStore::save(const StoredDevice &device)
{
    const std::optional<QByteArray> json = device.json();
    if (!json)
        throw EncodingError(QStringLiteral("The device record holds text that is not valid Unicode."));
    m_items.write(QLatin1String(account), *json);
}

void TokenStore::remove()
{
    m_items.remove(QLatin1String(account));
}
