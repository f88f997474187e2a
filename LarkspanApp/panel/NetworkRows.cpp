/*
 * Turns an engine status into the flat row list and brings the model to it with few signals.
 * setStatus and updateStatus first try refreshInPlace; if that declines, layoutOf builds a full
 * set of rows and apply compares it with m_rows. restructure then removes, moves and inserts until
 * both hold the same identities in the same order, and only after that can updateValues compare
 * them index by index. The listings, offline counts and address hashes saved by setStatus describe
 * the rows just applied, so they must be replaced together with them.
 */
#include "panel/NetworkRows.h"

#include "engine/StatusEquality.h"
#include "ui/RowKit.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Which roles of a row changed, one bit per role from KindRole on.
using RoleMask = quint32;

// KindRole is bit 0, so TitleRole, two further on, is 1 << 2 = 4. The roles must stay consecutive
// and within 32 for the mask to hold them.
constexpr RoleMask bit(NetworkRows::Role role)
{
    return RoleMask(1) << (role - NetworkRows::KindRole);
}

// What makes two rows the same row across refreshes. The kind is needed because header, empty and
// "Show All" rows of a section share one id.
struct Identity
{
    NetworkRows::Kind kind;
    QString id;

    bool operator==(const Identity &) const = default;
};

// Hashes the same two fields that operator== compares, as QHash needs; a field added to one must
// be added to the other.
size_t qHash(const Identity &identity, size_t seed = 0)
{
    return qHashMulti(seed, quint8(identity.kind), identity.id);
}

const QString &sectionId(bool devices)
{
    static const QString deviceSection = u"devices"_s;
    static const QString serviceSection = u"services"_s;
    return devices ? deviceSection : serviceSection;
}

using StatusEquality::sameText;

// Positions (in `sequence`) of one longest strictly increasing subsequence: the rows that keep
// their relative order and need not move. O(n log n).
std::vector<char> longestIncreasing(const std::vector<qsizetype> &sequence)
{
    std::vector<qsizetype> tails;       // index into sequence of the tail of each length
    std::vector<qsizetype> previous(sequence.size(), -1);
    for (qsizetype i = 0; i < qsizetype(sequence.size()); ++i) {
        // lower_bound, not upper_bound, makes an equal value replace a tail rather than extend it,
        // which keeps the run strictly increasing. For {2, 0, 1}, 0 replaces 2 as the tail of
        // length one and 1 extends it.
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                                         [&](qsizetype tail, qsizetype value) { return sequence[tail] < value; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<char> kept(sequence.size(), 0);
    // Walks back from the tail of the longest run through `previous`; {2, 0, 1} gives {0, 1, 1}.
    // An empty sequence starts at -1 and marks nothing.
    for (qsizetype i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[i])
        kept[i] = 1;
    return kept;
}

} // namespace

NetworkRows::NetworkRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

NetworkRows::~NetworkRows() = default;

QString NetworkRows::kindName(Kind kind)
{
    switch (kind) {
    case Kind::header: return u"header"_s;
    case Kind::empty: return u"empty"_s;
    case Kind::device: return u"device"_s;
    case Kind::service: return u"service"_s;
    case Kind::showAll: return u"showAll"_s;
    }
    return {};
}

QString NetworkRows::Row::key() const
{
    return kindName(kind) + u':' + id;
}

// A Service gets a key here even when it opens in the browser; matchesCopyKey is what keeps such a
// row from showing "Copied".
QString NetworkRows::Row::copyKey() const
{
    if (kind == Kind::device)
        return u"d:"_s + address;
    if (kind == Kind::service)
        return u"s:"_s + title;
    return {};
}

// Fills the cache on first use, even from a const row. Rows other than Services with a url cache
// an empty string, so they too are worked out once.
const QString &NetworkRows::Row::openUrlText() const
{
    if (!openUrl) {
        if (kind == Kind::service && hasUrl) {
            // Only the presence of the url counts; its text is not what is opened.
            const EngineStatus::Service service{.name = title, .dnsName = dnsName, .url = QString()};
            openUrl = RowKit::openURLText(service);
        } else {
            openUrl = QString();
        }
    }
    return *openUrl;
}

// Compares in place instead of building copyKey() for each row. openUrlText comes last because it
// may have to parse, which is worth doing only for a row whose name already matches.
bool NetworkRows::Row::matchesCopyKey(QStringView copyKey) const
{
    if (kind == Kind::device)
        return copyKey.startsWith(u"d:") && copyKey.mid(2) == address;
    // A Service that opens in the browser copies nothing, so it never shows "Copied".
    if (kind == Kind::service)
        return copyKey.startsWith(u"s:") && copyKey.mid(2) == title && openUrlText().isEmpty();
    return false;
}

bool NetworkRows::rowShows(const Row &row, const EngineStatus::Device &device)
{
    return row.online == device.online && row.connection == device.connection && sameText(row.address, device.address)
        && sameText(row.title, device.name) && sameText(row.os, device.os);
}

// Only the presence of the url is compared, since the row keeps no more of it. `offline` and
// `copied` are left out: they do not come from the Service itself.
bool NetworkRows::rowShows(const Row &row, const EngineStatus::Service &service)
{
    return row.hasUrl == service.url.has_value() && sameText(row.address, service.address)
        && sameText(row.title, service.name) && sameText(row.dnsName, service.dnsName);
}

NetworkRows::Row NetworkRows::deviceRow(const EngineStatus::Device &device, QString id) const
{
    Row row{.kind = Kind::device, .id = std::move(id), .title = device.name, .address = device.address,
            .os = device.os, .connection = device.connection, .online = device.online};
    // The flag is set while the row is built, so a refresh does not make a row lose its "Copied"
    // and report a change.
    row.copied = m_copied && row.matchesCopyKey(*m_copied);
    return row;
}

NetworkRows::Row NetworkRows::serviceRow(const EngineStatus::Service &service, QString id, bool offline) const
{
    Row row{.kind = Kind::service, .id = std::move(id), .title = service.name, .address = service.address,
            .dnsName = service.dnsName, .hasUrl = service.url.has_value(), .offline = offline};
    row.copied = m_copied && row.matchesCopyKey(*m_copied);
    return row;
}

NetworkRows::Row NetworkRows::devicesHeader(qsizetype online, qsizetype count)
{
    return Row{.kind = Kind::header, .id = sectionId(true), .title = u"Devices"_s,
               .detail = count == 0 ? QString() : u"%1 of %2 online"_s.arg(online).arg(count)};
}

// Builds rows without touching the model, and records along the way where each entry went. Devices
// must be handled before Services, because the offline addresses gathered from them decide which
// Services are listed last.
NetworkRows::Layout NetworkRows::layoutOf(const EngineStatus &status, bool hasConsole) const
{
    Layout layout;
    std::vector<Row> &rows = layout.rows;
    rows.reserve(size_t(status.devices.size() + status.services.size() + 6));
    const auto total = [](qsizetype count) { return QString::number(count); };

    // A list of 6 or more is cut at 5 only when the console can show the rest.
    const auto shown = [&](qsizetype count) {
        // With a console, 5 entries are all shown and 6 become 5 plus a "Show All" row. layout.cut
        // stays set once either list is cut.
        const bool cut = hasConsole && count > cutLength;
        layout.cut = layout.cut || cut;
        return cut ? cutLength : count;
    };
    const auto uniqueIds = [](qsizetype count) {
        QSet<QString> ids;
        ids.reserve(count);
        return ids;
    };
    // Two Devices without DNS names and with the same name share an id; the later one gets a
    // suffix that no other row has, so that keys stay unique.
    const auto unique = [&layout](QSet<QString> &ids, const QString &id) {
        // The set's size tells whether the id was new, with one lookup instead of two.
        const qsizetype before = ids.size();
        ids.insert(id);
        if (ids.size() != before)
            return id;
        layout.repeatedIds = true;
        // Counts up until a suffix is free, as an entry's own id may look like a suffixed one:
        // "a", "a#2", "a" become "a", "a#2", "a#3".
        for (int n = 2;; ++n) {
            QString candidate = id + u'#' + QString::number(n);
            if (!ids.contains(candidate)) {
                ids.insert(candidate);
                return candidate;
            }
        }
    };
    // Lists the entries of `list` not listed last, then the others, each group in the status's
    // order, up to `limit`.
    const auto listEntries = [&](Listing &list, qsizetype limit, auto makeRow) {
        // Ids are made unique within one list only; the kind in a row's identity keeps a Device
        // and a Service with equal ids apart.
        QSet<QString> ids = uniqueIds(limit);
        qsizetype listed = 0;
        for (const bool lastPass : {false, true}) {
            if (lastPass && list.notLast == qsizetype(list.places.size()))
                break; // none is listed last: the one pass listed every entry
            for (qsizetype i = 0; i < qsizetype(list.places.size()) && listed < limit; ++i) {
                const Place &place = list.places[size_t(i)];
                if (place.last != lastPass)
                    continue;
                ++listed;
                // With an offline A, then online B and C, the rows under the header at 0 are B, C,
                // A, so rowOf is {3, 1, 2}. Entries beyond the limit keep their -1.
                list.rowOf[size_t(i)] = qsizetype(rows.size());
                rows.push_back(makeRow(i, unique(ids, place.id), lastPass));
            }
        }
    };

    // Devices: online first, each group in the document's order.
    const qsizetype deviceCount = status.devices.size();
    Listing &devices = layout.devices;
    devices.places.reserve(size_t(deviceCount));
    for (const EngineStatus::Device &device : status.devices) {
        devices.places.push_back(placeOf(device));
        if (device.online)
            ++devices.notLast;
        else
            ++layout.offlineAt[device.address];
    }
    devices.rowOf.assign(size_t(deviceCount), -1);
    rows.push_back(devicesHeader(devices.notLast, deviceCount));
    if (deviceCount == 0)
        rows.push_back(Row{.kind = Kind::empty, .id = sectionId(true),
                           .title = u"No other Devices yet. Add one from the console."_s});
    const qsizetype deviceLimit = shown(deviceCount);
    listEntries(devices, deviceLimit,
                [&](qsizetype i, QString id, bool) { return deviceRow(status.devices[i], std::move(id)); });
    if (deviceLimit < deviceCount)
        rows.push_back(Row{.kind = Kind::showAll, .id = sectionId(true),
                           .title = u"Show All %1 Devices\u2026"_s.arg(total(deviceCount))});

    // Services: those hosted at an offline Device's address last, each group in order.
    const qsizetype serviceCount = status.services.size();
    Listing &services = layout.services;
    services.places.reserve(size_t(serviceCount));
    for (const EngineStatus::Service &service : status.services) {
        // The isEmpty check spares hashing every Service's address when no Device is offline.
        const bool offline = !layout.offlineAt.isEmpty() && layout.offlineAt.contains(service.address);
        services.places.push_back(Place{.id = service.id(), .address = service.address, .last = offline});
        services.notLast += offline ? 0 : 1;
    }
    services.rowOf.assign(size_t(serviceCount), -1);
    rows.push_back(Row{.kind = Kind::header, .id = sectionId(false), .title = u"Services"_s});
    if (serviceCount == 0)
        rows.push_back(Row{.kind = Kind::empty, .id = sectionId(false), .title = u"No Services you can open yet."_s});
    const qsizetype serviceLimit = shown(serviceCount);
    listEntries(services, serviceLimit, [&](qsizetype i, QString id, bool offline) {
        return serviceRow(status.services[i], std::move(id), offline);
    });
    if (serviceLimit < serviceCount)
        rows.push_back(Row{.kind = Kind::showAll, .id = sectionId(false),
                           .title = u"Show All %1 Services\u2026"_s.arg(total(serviceCount))});
    return layout;
}

NetworkRows::Place NetworkRows::placeOf(const EngineStatus::Device &device)
{
    return Place{.id = device.id(), .address = device.address, .last = !device.online};
}

// Without a status the layout is empty, so apply removes every row.
void NetworkRows::setStatus(const std::optional<EngineStatus> &status, bool hasConsole)
{
    // An in-place refresh needs rows that already show a status under the same console setting,
    // since that setting decides whether lists are cut. The null argument means that any entry may
    // differ.
    if (status && m_showsStatus && hasConsole == m_hasConsole && refreshInPlace(*status, nullptr))
        return;
    Layout layout = status ? layoutOf(*status, hasConsole) : Layout();
    apply(std::move(layout.rows));
    m_devices = std::move(layout.devices);
    m_services = std::move(layout.services);
    m_offlineAt = std::move(layout.offlineAt);
    m_movable = status && !layout.cut && !layout.repeatedIds;
    m_serviceAddressHashes.clear();
    // The hashes run parallel to m_services.places and are filled only while rows can move singly;
    // otherwise they stay empty.
    if (m_movable) {
        m_serviceAddressHashes.reserve(m_services.places.size());
        for (const Place &place : m_services.places)
            m_serviceAddressHashes.push_back(qHash(place.address));
    }
    m_showsStatus = status.has_value();
    m_hasConsole = hasConsole;
}

void NetworkRows::updateStatus(const std::optional<EngineStatus> &status, bool hasConsole,
                               const StatusEquality::Differences &since)
{
    // A reshaped status, or one that refreshInPlace declines, goes to setStatus, which does not
    // rely on `since` and compares everything.
    if (status && m_showsStatus && hasConsole == m_hasConsole && !since.reshaped && refreshInPlace(*status, &since))
        return;
    setStatus(status, hasConsole);
}

// No key, or an empty one, clears the flag everywhere. Several rows can flip at once, for example
// two Services with the same name. The key is kept so that rows built later get the flag too.
void NetworkRows::setCopied(const std::optional<QString> &copyKey)
{
    if (copyKey == m_copied)
        return;
    m_copied = copyKey;
    const QStringView key = copyKey ? QStringView(*copyKey) : QStringView();
    for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
        Row &row = m_rows[size_t(i)];
        if (row.kind != Kind::device && row.kind != Kind::service)
            continue;
        const bool copied = !key.isEmpty() && row.matchesCopyKey(key);
        if (copied == row.copied)
            continue;
        row.copied = copied;
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, {CopiedRole});
    }
}

// Relies on identities being unique within each of the two row sets. Rows are matched first and
// their values compared afterwards.
void NetworkRows::apply(std::vector<Row> next)
{
    const qsizetype oldCount = qsizetype(m_rows.size());
    const qsizetype newCount = qsizetype(next.size());

    // Most refreshes keep every row where it was: the common ends need no lookup at all.
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[size_t(prefix)].sameIdentity(next[size_t(prefix)]))
        ++prefix;
    qsizetype suffix = 0;
    // Subtracting the prefix keeps the two ends from claiming the same row. From [H, a, b, c] to
    // [H, b, a, c] both ends are 1, so only the two middle rows are restructured.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_rows[size_t(oldCount - 1 - suffix)].sameIdentity(next[size_t(newCount - 1 - suffix)]))
        ++suffix;
    if (prefix != oldCount || prefix != newCount)
        restructure(prefix, oldCount - suffix, next, newCount - suffix);
    updateValues(next);
}

// Makes m_rows[prefix, oldEnd) hold the identities of next[prefix, newEnd); the rows outside must
// already match. It removes first, then goes through the new rows in order, inserting and moving.
// Surviving rows keep their old values, which updateValues replaces. Each change to m_rows sits
// between its begin and end calls, so views can follow it step by step.
void NetworkRows::restructure(qsizetype prefix, qsizetype oldEnd, const std::vector<Row> &next, qsizetype newEnd)
{
    const qsizetype oldSpan = oldEnd - prefix;
    const qsizetype newSpan = newEnd - prefix;

    QHash<Identity, qsizetype> oldIndex;
    oldIndex.reserve(oldSpan);
    for (qsizetype i = prefix; i < oldEnd; ++i) {
        const Row &row = m_rows[size_t(i)];
        oldIndex.insert(Identity{row.kind, row.id}, i);
    }
    std::vector<qsizetype> source(size_t(newSpan), -1); // old index of each new row, or -1
    std::vector<char> kept(size_t(oldSpan), 0);
    for (qsizetype j = 0; j < newSpan; ++j) {
        const Row &row = next[size_t(prefix + j)];
        const auto found = oldIndex.constFind(Identity{row.kind, row.id});
        if (found != oldIndex.constEnd()) {
            source[size_t(j)] = *found;
            kept[size_t(*found - prefix)] = 1;
        }
    }

    // Rows that went, in runs from the back so that earlier indices stay valid.
    for (qsizetype i = oldEnd - 1; i >= prefix;) {
        if (kept[size_t(i - prefix)]) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= prefix && !kept[size_t(i - prefix)])
            --i;
        const qsizetype first = i + 1;
        beginRemoveRows({}, int(first), int(last));
        // `last` is inclusive for beginRemoveRows but erase takes an end, hence the + 1.
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + (last + 1));
        endRemoveRows();
    }

    // Rows that stay keep their relative order along a longest increasing run of their old
    // places; only the others move.
    std::vector<qsizetype> compacted(size_t(oldSpan), -1);
    // Old places are renumbered without the removed rows. Going from a, b, c, d to d, a, x, c, the
    // survivors a, c, d become 0, 1, 2.
    for (qsizetype i = 0, at = 0; i < oldSpan; ++i) {
        if (kept[size_t(i)])
            compacted[size_t(i)] = at++;
    }
    std::vector<qsizetype> order;
    std::vector<qsizetype> orderOf(size_t(newSpan), -1);
    order.reserve(size_t(newSpan));
    for (qsizetype j = 0; j < newSpan; ++j) {
        if (source[size_t(j)] >= 0) {
            orderOf[size_t(j)] = qsizetype(order.size());
            // `order` holds the survivors' renumbered places in their new order: {2, 0, 1} for d,
            // a, c in that example. a and c then stay and only d moves.
            order.push_back(compacted[size_t(source[size_t(j)] - prefix)]);
        }
    }
    const std::vector<char> stays = longestIncreasing(order);

    // Each new row in turn goes right after the one before it (staying rows are already there
    // once the rows in their way have moved on). `placed` is where the previous new row is.
    qsizetype placed = prefix - 1;
    // Finds a surviving row by scanning, because moves and inserts keep shifting the indices. It
    // must be there: survivors are not removed, so running off the end cannot happen.
    const auto positionOf = [&](const Row &wanted, qsizetype from) {
        for (qsizetype at = from; at < qsizetype(m_rows.size()); ++at) {
            if (m_rows[size_t(at)].sameIdentity(wanted))
                return at;
        }
        Q_UNREACHABLE();
        return from;
    };
    for (qsizetype j = 0; j < newSpan;) {
        const Row &wanted = next[size_t(prefix + j)];
        if (source[size_t(j)] < 0) {
            // Neighbouring new rows go in as one run with one signal. They are copied complete
            // with their values, so updateValues finds no difference in them.
            qsizetype run = j;
            while (run < newSpan && source[size_t(run)] < 0)
                ++run;
            beginInsertRows({}, int(placed + 1), int(placed + run - j));
            m_rows.insert(m_rows.begin() + (placed + 1), next.begin() + (prefix + j), next.begin() + (prefix + run));
            endInsertRows();
            placed += run - j;
            j = run;
            continue;
        }
        if (stays[size_t(orderOf[size_t(j)])]) {
            // Staying rows are in increasing order, so this one lies after `placed`. Rows skipped
            // on the way are moved later, when their turn comes.
            placed = positionOf(wanted, placed + 1);
        } else {
            // A moving row may lie ahead of `placed` or behind it, if a staying row was reached
            // past it, so the search starts at the prefix.
            const qsizetype at = positionOf(wanted, prefix);
            // A row already in its place must not be announced: beginMoveRows refuses a move to
            // where the row is.
            if (at != placed + 1) {
                // The destination counts rows as they are before the move. Going from a, b, c to
                // b, c, a, row 0 moves to destination 3 and ends up at index 2.
                beginMoveRows({}, int(at), int(at), {}, int(placed + 1));
                if (at > placed) {
                    std::rotate(m_rows.begin() + (placed + 1), m_rows.begin() + at, m_rows.begin() + (at + 1));
                    placed += 1;
                } else {
                    // Taking the row out from before `placed` shifts the others down by one, so
                    // the moved row lands on index `placed` itself and the variable stays as it
                    // is.
                    std::rotate(m_rows.begin() + at, m_rows.begin() + (at + 1), m_rows.begin() + (placed + 1));
                }
                endMoveRows();
            } else {
                placed = at;
            }
        }
        ++j;
    }
    Q_ASSERT(m_rows.size() == next.size());
}

// Needs both vectors to have the same identities at each index. Changed rows next to each other
// share one signal: rows 3, 4 and 7 give one for 3 to 4 and one for 7.
void NetworkRows::updateValues(std::vector<Row> &next)
{
    Q_ASSERT(m_rows.size() == next.size());
    qsizetype runStart = -1;
    RoleMask runRoles = 0;
    const auto flush = [&](qsizetype end) {
        if (runStart < 0)
            return;
        // The roles are those of the whole run joined, so a row may be reported with a role that
        // changed only in its neighbour. `end` is exclusive.
        emit dataChanged(index(int(runStart)), index(int(end - 1)), rolesOf(runRoles));
        runStart = -1;
        runRoles = 0;
    };

    // The new values replace the old ones in place; the views hear of the rows that differ.
    std::vector<qsizetype> changed;
    std::vector<RoleMask> masks;
    for (qsizetype i = 0; i < qsizetype(next.size()); ++i) {
        Q_ASSERT(m_rows[size_t(i)].sameIdentity(next[size_t(i)]));
        // Must run before the swap: it reads both versions and may hand the old row's cached open
        // address to the new one.
        if (const RoleMask roles = differences(m_rows[size_t(i)], next[size_t(i)])) {
            changed.push_back(i);
            masks.push_back(roles);
        }
    }
    // Comes before any signal, because views read data() while handling dataChanged and must get
    // the new values.
    m_rows.swap(next);

    for (size_t c = 0; c < changed.size(); ++c) {
        const qsizetype i = changed[c];
        if (runStart >= 0 && i != changed[c - 1] + 1)
            flush(changed[c - 1] + 1);
        if (runStart < 0)
            runStart = i;
        runRoles |= masks[c];
    }
    if (!changed.empty())
        flush(changed.back() + 1);
}

// Both rows must have the same identity, which is why the kind and key roles are not compared.
// `old` may lose its open address to `row`, so it must be replaced or dropped afterwards.
quint32 NetworkRows::differences(Row &old, Row &row)
{
    RoleMask roles = 0;
    if (old.title != row.title)
        roles |= bit(TitleRole);
    if (old.detail != row.detail)
        roles |= bit(DetailRole);
    if (old.address != row.address)
        roles |= bit(AddressRole);
    if (old.os != row.os)
        roles |= bit(OsRole);
    if (old.online != row.online)
        roles |= bit(OnlineRole);
    if (old.connection != row.connection)
        roles |= bit(ConnectionRole);
    if (old.offline != row.offline)
        roles |= bit(OfflineRole);
    if (old.copied != row.copied)
        roles |= bit(CopiedRole);
    // The copy key is made from the address or the title, so a change in either counts as a change
    // of the key without building both.
    if (roles & (bit(TitleRole) | bit(AddressRole)))
        roles |= bit(CopyKeyRole);
    // The open address is made again only when what it is made of changed.
    if (old.hasUrl == row.hasUrl && old.dnsName == row.dnsName && old.title == row.title)
        row.openUrl = std::move(old.openUrl);
    else if (old.openUrlText() != row.openUrlText())
        roles |= bit(OpenUrlRole);
    return roles;
}

quint32 NetworkRows::replace(Row &old, Row &row)
{
    // The comparison has to come before the move, which leaves nothing dependable in `row`.
    const RoleMask roles = differences(old, row);
    old = std::move(row);
    return roles;
}

// Turns bits back into roles: 20 is 4 + 16, the title and the address. The loop needs KindRole to
// stay first and CopyKeyRole last. A zero mask gives an empty list, which dataChanged takes as
// every role.
QList<int> NetworkRows::rolesOf(quint32 mask)
{
    QList<int> roles;
    for (int role = KindRole; role <= CopyKeyRole; ++role) {
        if (mask & bit(Role(role)))
            roles.append(role);
    }
    return roles;
}

int NetworkRows::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only under the invalid root index; a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NetworkRows::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, out-of-range and foreign indexes, so the access below stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case KindRole: return kindName(row.kind);
    case KeyRole: return row.key();
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case DetailRole: return row.detail;
    case AddressRole: return row.address;
    case OsRole: return row.os;
    case OnlineRole: return row.online;
    case ConnectionRole: return row.connection ? EngineStatus::connectionText(*row.connection) : QString();
    // The first request for a Service's address may parse a URL; later ones use the cached text.
    case OpenUrlRole: return row.openUrlText();
    case OfflineRole: return row.offline;
    case CopiedRole: return row.copied;
    case CopyKeyRole: return row.copyKey();
    default: return {};
    }
}

// QML delegates bind to these names, so renaming one here means changing the QML that uses it. A
// new role needs an entry here as well as a case in data().
QHash<int, QByteArray> NetworkRows::roleNames() const
{
    return {
        {KindRole, "kind"},
        {KeyRole, "key"},
        {TitleRole, "title"},
        {DetailRole, "detail"},
        {AddressRole, "address"},
        {OsRole, "os"},
        {OnlineRole, "online"},
        {ConnectionRole, "connection"},
        {OpenUrlRole, "openUrl"},
        {OfflineRole, "offline"},
        {CopiedRole, "copied"},
        {CopyKeyRole, "copyKey"},
    };
}
