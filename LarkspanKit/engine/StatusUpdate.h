#pragma once

#include "engine/EngineStatus.h"
#include "engine/StatusEquality.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct StatusDigests;

// A status document decoded against the document it follows (the status shown until now), and
// applied to that document in place.
//
// A refresh of a Network of thousands of Devices usually brings the same lists with a few
// entries changed. Held as a new document, those lists would be whole copies, and the superseded
// ones would have to be released entry by entry (tens of thousands of texts). An update holds
// only the entries that changed (and the fields outside the lists), and applying it replaces
// those entries in the held document's own lists: a refresh then costs what changed, whatever
// the size of the Network.
//
// Decoding reads the previous document only; nothing is applied until `applyTo`, so a document
// that fails to decode leaves the held one untouched. An update applied to another document
// than the one it was decoded against (or to that document changed since) is applied whole, as
// if decoded on its own: the result is always the decoded document.
class StatusUpdate
{
public:
    // Decodes a status document as EngineStatus::fromJson does (and fails as it does), against
    // `previous` when given: an entry whose digest is that of the entry at the same place in it
    // is not kept, it stays where it is.
    static StatusUpdate decode(const QByteArray &bytes, const EngineStatus *previous);
    static std::optional<StatusUpdate> tryDecode(const QByteArray &bytes, const EngineStatus *previous,
                                                 QString *error = nullptr);

    struct Applied
    {
        // Where the document now differs from what it was (as StatusEquality::differences).
        StatusEquality::Differences differences;
        // What the document no longer holds when lists (or the whole document) were replaced
        // rather than updated in place; the caller drops it (see StatusRelease.h).
        std::optional<EngineStatus> superseded;
    };
    // `status` becomes the decoded document. Entries are replaced in its lists when it is the
    // document this update was decoded against; its lists are then copied only when something
    // else holds them too.
    Applied applyTo(std::optional<EngineStatus> &status) &&;

    // Entries this update replaces in place (none when its lists are whole).
    qsizetype replacedEntries() const { return qsizetype(m_devices.replaced.size() + m_services.replaced.size()); }

    template<typename T>
    struct ListUpdate
    {
        // Whole: the list and a digest of every entry. Otherwise the list is the previous one,
        // with `replaced` (place, entry, digest) in place of what stood there.
        bool whole = true;
        QList<T> list;
        std::vector<quint64> digests;
        struct Replacement
        {
            qsizetype place;
            T entry;
            quint64 digest;
        };
        std::vector<Replacement> replaced;
    };

private:
    friend struct StatusUpdateDecoder;

    Applied applyWhole(std::optional<EngineStatus> &status) &&;

    EngineStatus m_rest; // everything outside the Device and Service lists
    ListUpdate<EngineStatus::Device> m_devices;
    ListUpdate<EngineStatus::Service> m_services;
    // The digests of the document decoded against, held so that no other document can be taken
    // for it; null when both lists are whole.
    std::shared_ptr<const StatusDigests> m_against;
    QByteArray m_bytes; // decoded again, whole, for another document
};
