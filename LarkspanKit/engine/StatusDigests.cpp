#include "engine/StatusDigests.h"

#include <QHashFunctions>
#include <QRandomGenerator>

namespace {

// Drawn once per process.
quint64 processSeed()
{
    static const quint64 seed = QRandomGenerator::system()->generate64();
    return seed;
}

// Each text is hashed under the running digest as its key (never zero: Qt's hash takes a zero
// seed as "unkeyed"), so under a key that depends on the secret seed and on everything before it.
quint64 mix(quint64 digest, quint64 value)
{
    return digest ^ (value + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2));
}

quint64 addText(quint64 digest, const QString &text)
{
    digest = mix(digest, quint64(text.size()));
    return mix(digest, qHashBits(text.constData(), size_t(text.size()) * sizeof(QChar), size_t(digest | 1)));
}

quint64 addText(quint64 digest, const std::optional<QString> &text)
{
    digest = mix(digest, text ? 2 : 3);
    return text ? addText(digest, *text) : digest;
}

} // namespace

static_assert(sizeof(size_t) == sizeof(quint64), "the digests are as wide as Qt's hash");

const StatusDigests *StatusDigests::of(const EngineStatus &status)
{
    const StatusDigests *digests = status.digests.get();
    if (!digests || digests->describedDevices.constData() != status.devices.constData()
        || digests->describedDevices.size() != status.devices.size()
        || digests->describedServices.constData() != status.services.constData()
        || digests->describedServices.size() != status.services.size())
        return nullptr;
    return digests;
}

quint64 StatusDigests::digest(const EngineStatus::Device &device)
{
    quint64 digest = mix(processSeed(), 'd');
    digest = addText(digest, device.name);
    digest = addText(digest, device.dnsName);
    digest = addText(digest, device.address);
    digest = addText(digest, device.os);
    digest = mix(digest, device.online ? 5 : 7);
    digest = mix(digest, device.connection ? 11 + quint64(*device.connection) : 13);
    return addText(digest, device.relay);
}

quint64 StatusDigests::digest(const EngineStatus::Service &service)
{
    quint64 digest = mix(processSeed(), 's');
    digest = addText(digest, service.name);
    digest = addText(digest, service.dnsName);
    digest = addText(digest, service.address);
    digest = addText(digest, service.kind);
    return addText(digest, service.url);
}
