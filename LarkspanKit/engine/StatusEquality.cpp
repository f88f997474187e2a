/*
 * Answers two questions about a pair of status documents: whether they are equal, stopping at the
 * first difference, and where they differ, reading on to collect every differing place. Both rest
 * on the same per-entry comparisons, and both skip a pair of lists that share their storage. The
 * second prefers stored digests over reading entries, and compares by position, so it lists places
 * only when both list lengths match.
 */
#include "engine/StatusEquality.h"

#include "engine/StatusDigests.h"

namespace StatusEquality {

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // Once both sides agree on having a value, an empty `a` means an empty `b`, so neither is
    // dereferenced. An absent text differs from a present but empty one.
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

bool sameDevice(const EngineStatus::Device &a, const EngineStatus::Device &b)
{
    return a.online == b.online && a.connection == b.connection && sameText(a.address, b.address)
        && sameText(a.name, b.name) && sameText(a.dnsName, b.dnsName) && sameText(a.os, b.os)
        && sameText(a.relay, b.relay);
}

bool sameService(const EngineStatus::Service &a, const EngineStatus::Service &b)
{
    return sameText(a.address, b.address) && sameText(a.name, b.name) && sameText(a.dnsName, b.dnsName)
        && sameText(a.kind, b.kind) && sameText(a.url, b.url);
}

template<typename T, typename Same>
static bool sameList(const QList<T> &a, const QList<T> &b, Same same)
{
    if (a.size() != b.size())
        return false;
    // With the sizes equal, the same start address means the same elements, so none is read.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

bool sameStatus(const EngineStatus &a, const EngineStatus &b)
{
    return a.signedIn == b.signedIn && a.allowIncoming == b.allowIncoming && a.state == b.state
        && a.networkDomain == b.networkDomain && a.member == b.member
        && a.self.has_value() == b.self.has_value() && (!a.self || sameDevice(*a.self, *b.self))
        && a.health == b.health && sameList(a.devices, b.devices, sameDevice)
        && sameList(a.services, b.services, sameService);
}

bool sameStatus(const std::optional<EngineStatus> &a, const std::optional<EngineStatus> &b)
{
    return a.has_value() == b.has_value() && (!a || sameStatus(*a, *b));
}

// Mirrors the non-list part of `sameStatus`: a field added to one must be added to the other, or
// the two disagree.
bool differOutsideLists(const EngineStatus &a, const EngineStatus &b)
{
    return a.signedIn != b.signedIn || a.allowIncoming != b.allowIncoming || a.state != b.state
        || a.networkDomain != b.networkDomain || a.member != b.member
        || a.self.has_value() != b.self.has_value() || (a.self && !sameDevice(*a.self, *b.self))
        || a.health != b.health;
}

// Indexes `b` up to the size of `a`, so the caller must have checked that the lengths match.
template<typename T, typename Same>
static void differentPlaces(const QList<T> &a, const QList<T> &b, Same same, std::vector<qsizetype> &places)
{
    if (a.constData() == b.constData())
        return;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            places.push_back(i);
    }
}

// Needs equally long vectors too. Digests {5, 8, 9} against {5, 7, 9} add place 1.
static void differentDigests(const std::vector<quint64> &a, const std::vector<quint64> &b,
                             std::vector<qsizetype> &places)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            places.push_back(qsizetype(i));
    }
}

Differences differences(const std::optional<EngineStatus> &a, const std::optional<EngineStatus> &b)
{
    Differences found;
    // Two absent documents count as equal; one absent counts as reshaped.
    if (!a || !b) {
        found.reshaped = a.has_value() != b.has_value();
        return found;
    }
    found.other = differOutsideLists(*a, *b);
    // Three Devices against four end here, with `other` already set and not even the Services
    // compared.
    if (a->devices.size() != b->devices.size() || a->services.size() != b->services.size()) {
        found.reshaped = true;
        return found;
    }
    // Two decoded documents: their digests tell which entries differ, without reading an entry.
    const StatusDigests *digestsA = StatusDigests::of(*a);
    const StatusDigests *digestsB = StatusDigests::of(*b);
    if (digestsA && digestsB) {
        differentDigests(digestsA->devices, digestsB->devices, found.devices);
        differentDigests(digestsA->services, digestsB->services, found.services);
        return found;
    }
    differentPlaces(a->devices, b->devices, sameDevice, found.devices);
    differentPlaces(a->services, b->services, sameService, found.services);
    return found;
}

} // namespace StatusEquality
