// A refresh that keeps the Devices and Services of the status shown: the rows stay, their values
// are replaced where they changed, and the rows of a Device going on- or offline (and of the
// Services at its address) move on their own, one move each, without making the other rows again.
#include "panel/NetworkRows.h"

#include "engine/StatusEquality.h"

#include <algorithm>
#include <utility>

using StatusEquality::sameText;

namespace {

// Moving a row one at a time shifts the rows between its two places and reads its list's row
// numbers once; past this many (moves times rows), making the rows again and matching them moves
// the fewest rows at a bounded cost.
constexpr qsizetype moveBudget = qsizetype(1) << 18;

void sortUnique(std::vector<qsizetype> &entries)
{
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
}

} // namespace

bool NetworkRows::refreshInPlace(const EngineStatus &status, const StatusEquality::Differences *known)
{
    // A refresh usually brings the same Devices and Services in the same order, a few of them
    // changed. Then the rows of the others stay where they are, and only the rows of the changed
    // ones are compared and replaced: no rows are made for the rest, and nothing is looked up.
    //
    // The rows stay in place while each Device keeps its id and whether it is online (and an
    // offline one its address: the Services it hosts are listed last), and each Service its id
    // and address. Ids in the same places also keep the same suffixes. The rows keep what they
    // were placed by (not the status they show, which its holder may update in place).
    //
    // A Device that goes on- or offline (at the same address) changes group: its row moves to
    // its place in the other group, and so do the rows of the Services at its address when it is
    // the first offline Device there or was the last. That needs every entry listed (no cut) and
    // ids whose suffixes do not depend on the order.
    if (qsizetype(m_devices.places.size()) != status.devices.size()
        || qsizetype(m_services.places.size()) != status.services.size())
        return false;
    // The places to compare: those the caller names, or all.
    const auto places = [](const std::vector<qsizetype> *named, qsizetype count, auto visit) {
        if (named) {
            for (const qsizetype i : *named) {
                if (i < 0 || i >= count || !visit(i))
                    return false;
            }
            return true;
        }
        for (qsizetype i = 0; i < count; ++i) {
            if (!visit(i))
                return false;
        }
        return true;
    };
    // A changed entry whose row is not listed (cut) has nothing to show.
    std::vector<qsizetype> changedDevices;
    std::vector<qsizetype> regroupedDevices;
    const bool devicesStay = places(known ? &known->devices : nullptr, status.devices.size(), [&](qsizetype i) {
        const Place &before = m_devices.places[size_t(i)];
        const EngineStatus::Device &after = status.devices[i];
        if (before.id != after.id())
            return false;
        if (before.last == after.online) {
            if (!m_movable || !sameText(before.address, after.address))
                return false;
            regroupedDevices.push_back(i);
            changedDevices.push_back(i);
            return true;
        }
        if (!after.online && before.address != after.address)
            return false;
        const qsizetype at = m_devices.rowOf[size_t(i)];
        if (!sameText(before.address, after.address) || (at >= 0 && !rowShows(m_rows[size_t(at)], after)))
            changedDevices.push_back(i);
        return true;
    });
    if (!devicesStay)
        return false;
    std::vector<qsizetype> changedServices;
    const bool servicesStay = places(known ? &known->services : nullptr, status.services.size(), [&](qsizetype i) {
        const Place &before = m_services.places[size_t(i)];
        const EngineStatus::Service &after = status.services[i];
        if (before.id != after.id() || before.address != after.address)
            return false;
        const qsizetype at = m_services.rowOf[size_t(i)];
        if (at >= 0 && !rowShows(m_rows[size_t(at)], after))
            changedServices.push_back(i);
        return true;
    });
    if (!servicesStay)
        return false;

    sortUnique(regroupedDevices);
    const std::vector<qsizetype> regroupedServices = servicesRegrouped(status, regroupedDevices);
    if (qsizetype(regroupedDevices.size() + regroupedServices.size()) * qsizetype(m_rows.size()) > moveBudget)
        return false;

    // The moves, each on its own (every step a consistent list for the views). Entries coming
    // into the first group go in the status's order, then those leaving it in reverse, so that
    // an entry already where it belongs after the moves before it does not move.
    const auto regroupAll = [this](Listing &list, const std::vector<qsizetype> &entries, qsizetype start) {
        std::vector<qsizetype> leaving;
        for (const qsizetype i : entries) {
            if (list.places[size_t(i)].last)
                regroup(list, i, start);
            else
                leaving.push_back(i);
        }
        for (auto i = leaving.rbegin(); i != leaving.rend(); ++i)
            regroup(list, *i, start);
    };
    for (const qsizetype i : regroupedDevices) {
        const EngineStatus::Device &device = status.devices[i];
        int &offline = m_offlineAt[device.address];
        offline += device.online ? -1 : 1;
        if (offline == 0)
            m_offlineAt.remove(device.address);
    }
    // The Devices' rows start under their header (there is no "empty" line: there are Devices),
    // the Services' under theirs, after every Device (none is cut).
    regroupAll(m_devices, regroupedDevices, 1);
    regroupAll(m_services, regroupedServices, 1 + qsizetype(m_devices.places.size()) + 1);

    // Then the values, in the order of the rows.
    std::vector<std::pair<qsizetype, Row>> replaced;
    if (!regroupedDevices.empty())
        replaced.emplace_back(0, devicesHeader(m_devices.notLast, qsizetype(m_devices.places.size())));
    sortUnique(changedDevices);
    for (const qsizetype i : changedDevices) {
        Place &place = m_devices.places[size_t(i)];
        place.address = status.devices[i].address;
        const qsizetype at = m_devices.rowOf[size_t(i)];
        if (at >= 0) // not cut
            replaced.emplace_back(at, deviceRow(status.devices[i], m_rows[size_t(at)].id));
    }
    changedServices.insert(changedServices.end(), regroupedServices.begin(), regroupedServices.end());
    sortUnique(changedServices);
    for (const qsizetype i : changedServices) {
        const qsizetype at = m_services.rowOf[size_t(i)];
        replaced.emplace_back(at, serviceRow(status.services[i], m_rows[size_t(at)].id, m_services.places[size_t(i)].last));
    }
    std::sort(replaced.begin(), replaced.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[at, row] : replaced) {
        const quint32 roles = replace(m_rows[size_t(at)], row);
        if (roles)
            emit dataChanged(index(int(at)), index(int(at)), rolesOf(roles));
    }
    return true;
}

std::vector<qsizetype> NetworkRows::servicesRegrouped(const EngineStatus &status,
                                                      const std::vector<qsizetype> &devices) const
{
    // How many offline Devices each address gains or loses; few addresses, so a plain list.
    std::vector<std::pair<QString, int>> changes;
    for (const qsizetype i : devices) {
        const EngineStatus::Device &device = status.devices[i];
        const auto same = std::find_if(changes.begin(), changes.end(),
                                       [&](const auto &change) { return sameText(change.first, device.address); });
        const int change = device.online ? -1 : 1;
        if (same == changes.end())
            changes.emplace_back(device.address, change);
        else
            same->second += change;
    }
    // The addresses that become offline or stop being so.
    std::vector<std::pair<QString, size_t>> flipped;
    for (const auto &[address, change] : changes) {
        const int before = m_offlineAt.value(address);
        if ((before > 0) != (before + change > 0))
            flipped.emplace_back(address, qHash(address));
    }
    std::vector<qsizetype> services;
    if (flipped.empty())
        return services;
    Q_ASSERT(m_serviceAddressHashes.size() == m_services.places.size());
    for (qsizetype i = 0; i < qsizetype(m_serviceAddressHashes.size()); ++i) {
        const size_t hash = m_serviceAddressHashes[size_t(i)];
        for (const auto &[address, addressHash] : flipped) {
            if (hash == addressHash && sameText(m_services.places[size_t(i)].address, address)) {
                services.push_back(i);
                break;
            }
        }
    }
    return services;
}

void NetworkRows::regroup(Listing &list, qsizetype entry, qsizetype start)
{
    Q_ASSERT(m_rows[size_t(start - 1)].kind == Kind::header);
    Place &place = list.places[size_t(entry)];
    const bool last = !place.last;
    place.last = last;
    list.notLast += last ? -1 : 1;

    // Each group keeps the status's order: the entry goes right after the nearest earlier entry
    // of its new group, or first in it. `to` counts the rows without the one that moves.
    const qsizetype from = list.rowOf[size_t(entry)];
    qsizetype to = last ? start + list.notLast : start;
    for (qsizetype j = entry - 1; j >= 0; --j) {
        if (list.places[size_t(j)].last == last) {
            const qsizetype row = list.rowOf[size_t(j)];
            to = (row > from ? row - 1 : row) + 1;
            break;
        }
    }
    if (to == from)
        return;

    beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
    const auto rows = m_rows.begin();
    if (to > from)
        std::rotate(rows + from, rows + (from + 1), rows + (to + 1));
    else
        std::rotate(rows + to, rows + from, rows + (from + 1));
    // The rows in between shift by one toward where it was.
    const qsizetype low = std::min(from, to);
    const qsizetype high = std::max(from, to);
    const qsizetype shift = to > from ? -1 : 1;
    for (qsizetype &row : list.rowOf) {
        if (row == from)
            row = to;
        else if (row >= low && row <= high)
            row += shift;
    }
    endMoveRows();
}
