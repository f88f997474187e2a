#include "engine/StatusUpdate.h"

#include "engine/StatusDigests.h"

#include <atomic>

namespace {

// Everything outside the lists is small: taken as decoded.
void takeOutsideLists(EngineStatus &to, EngineStatus &&from)
{
    to.state = std::move(from.state);
    to.signedIn = from.signedIn;
    to.allowIncoming = from.allowIncoming;
    to.networkDomain = std::move(from.networkDomain);
    to.member = std::move(from.member);
    to.self = std::move(from.self);
    to.health = std::move(from.health);
}

// Brings one list of the held document to the update. Replaced entries are assigned in place,
// so the list is copied only when another holder shares it; what they replace is released here
// (a few entries). A whole list takes the place of the held one, which goes to `superseded`.
template<typename T>
void applyList(QList<T> &list, std::vector<quint64> &digests, StatusUpdate::ListUpdate<T> &update,
               QList<T> &superseded, std::vector<qsizetype> &places)
{
    if (update.whole) {
        superseded = std::exchange(list, std::move(update.list));
        digests = std::move(update.digests);
        return;
    }
    places.reserve(update.replaced.size());
    for (auto &replacement : update.replaced) {
        list[replacement.place] = std::move(replacement.entry);
        digests[size_t(replacement.place)] = replacement.digest;
        places.push_back(replacement.place);
    }
}

} // namespace

StatusUpdate::Applied StatusUpdate::applyTo(std::optional<EngineStatus> &status) &&
{
    if (m_devices.whole && m_services.whole)
        return std::move(*this).applyWhole(status);
    // Decoded as an update of a document: only that document, unchanged since, can take it.
    const StatusDigests *held = status ? StatusDigests::of(*status) : nullptr;
    if (!held || held != m_against.get()) {
        std::optional<StatusUpdate> whole = tryDecode(m_bytes, nullptr);
        if (!whole) // cannot be: these bytes were decoded once
            return {};
        return std::move(*whole).applyWhole(status);
    }

    Applied applied;
    EngineStatus &document = *status;
    StatusEquality::Differences &differences = applied.differences;
    differences.other = StatusEquality::differOutsideLists(document, m_rest);
    // A list decoded whole against this document is one of another length.
    differences.reshaped = m_devices.whole || m_services.whole;
    takeOutsideLists(document, std::move(m_rest));

    // The digests are updated with the lists. Held by this document alone, they are updated in
    // place (they were made for it); their copies of its lists are let go first, so that the
    // lists are held only by the document and are not copied when an entry is replaced.
    m_against.reset();
    std::shared_ptr<const StatusDigests> shared = std::move(document.digests);
    std::shared_ptr<StatusDigests> digests;
    if (shared.use_count() == 1) {
        // The last other holder may have let go on another thread (the decoding worker): its
        // reads of the digests come before the changes made here.
        std::atomic_thread_fence(std::memory_order_acquire);
        digests = std::const_pointer_cast<StatusDigests>(std::move(shared));
    } else {
        digests = std::make_shared<StatusDigests>(*shared);
        shared.reset();
    }
    digests->describedDevices = {};
    digests->describedServices = {};

    EngineStatus superseded;
    applyList(document.devices, digests->devices, m_devices, superseded.devices, differences.devices);
    applyList(document.services, digests->services, m_services, superseded.services, differences.services);
    if (differences.reshaped) { // places are named only between lists as long as before
        differences.devices.clear();
        differences.services.clear();
    }
    digests->describedDevices = document.devices;
    digests->describedServices = document.services;
    document.digests = std::move(digests);
    if (!superseded.devices.isEmpty() || !superseded.services.isEmpty())
        applied.superseded = std::move(superseded);
    return applied;
}

StatusUpdate::Applied StatusUpdate::applyWhole(std::optional<EngineStatus> &status) &&
{
    EngineStatus document = std::move(m_rest);
    document.devices = std::move(m_devices.list);
    document.services = std::move(m_services.list);
    auto digests = std::make_shared<StatusDigests>();
    digests->devices = std::move(m_devices.digests);
    digests->services = std::move(m_services.digests);
    digests->describedDevices = document.devices;
    digests->describedServices = document.services;
    document.digests = std::move(digests);
    m_against.reset();

    Applied applied;
    applied.differences = StatusEquality::differences(status, document);
    applied.superseded = std::exchange(status, std::move(document));
    return applied;
}
