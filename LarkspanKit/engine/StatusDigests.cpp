#include "engine/StatusDigests.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <QVarLengthArray>

namespace {

// Drawn once per process; never zero (Qt's hash takes a zero seed as "unkeyed").
quint64 processSeed()
{
    static const quint64 seed = QRandomGenerator::system()->generate64() | 1;
    return seed;
}

// An entry's fields written out one after the other, each text after its length, so that two
// different entries never write the same units; hashed once, under the seed. (One hash of the
// whole entry: a hash per field cost more in calls than in bytes.)
class DigestInput
{
public:
    explicit DigestInput(char16_t kind) { m_units.append(kind); }

    void add(char16_t marker) { m_units.append(marker); }

    void add(const QString &text)
    {
        const auto size = quint32(text.size());
        m_units.append(char16_t(size & 0xffff));
        m_units.append(char16_t(size >> 16));
        m_units.append(reinterpret_cast<const char16_t *>(text.constData()), text.size());
    }

    void add(const std::optional<QString> &text)
    {
        add(text ? char16_t(2) : char16_t(3));
        if (text)
            add(*text);
    }

    quint64 digest() const
    {
        return qHashBits(m_units.constData(), size_t(m_units.size()) * sizeof(char16_t), size_t(processSeed()));
    }

private:
    QVarLengthArray<char16_t, 256> m_units;
};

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
    DigestInput input(u'd');
    input.add(device.name);
    input.add(device.dnsName);
    input.add(device.address);
    input.add(device.os);
    input.add(device.online ? char16_t(5) : char16_t(7));
    input.add(device.connection ? char16_t(11 + int(*device.connection)) : char16_t(13));
    input.add(device.relay);
    return input.digest();
}

quint64 StatusDigests::digest(const EngineStatus::Service &service)
{
    DigestInput input(u's');
    input.add(service.name);
    input.add(service.dnsName);
    input.add(service.address);
    input.add(service.kind);
    input.add(service.url);
    return input.digest();
}
