#pragma once

#include "engine/EngineStatus.h"

#include <QList>
#include <memory>
#include <vector>

// A 64-bit digest of every Device and Service of a decoded status document, made while decoding.
// A refresh compares a document of thousands of entries with the one before it: comparing the
// digests (contiguous, a few hundred kilobytes) instead of the entries' texts (tens of thousands
// of separate allocations, no longer in the cache) names the changed entries without reading
// either document. Entries with equal digests are taken as equal.
//
// The digest is a keyed hash of every field of the entry, its length-prefixed texts included,
// under a seed drawn once per process from the system's random source: what the engine sends
// cannot be made to collide with what it sent before without knowing the seed, and two different
// entries share a digest with a chance of about 2^-64.
//
// The digests describe the lists they were made for, which they hold (a copy of each QList, so
// sharing its elements). Any change to a held list through the document detaches it from that
// copy, so `of` sees at once that the digests no longer describe it and gives none: a document
// changed after decoding, or built field by field, is compared field by field.
struct StatusDigests
{
    QList<EngineStatus::Device> describedDevices;
    QList<EngineStatus::Service> describedServices;
    std::vector<quint64> devices;  // one per Device, in order
    std::vector<quint64> services; // one per Service, in order

    // The digests of `status`'s lists, or null when it has none or its lists changed since.
    static const StatusDigests *of(const EngineStatus &status);

    static quint64 digest(const EngineStatus::Device &device);
    static quint64 digest(const EngineStatus::Service &service);
};
