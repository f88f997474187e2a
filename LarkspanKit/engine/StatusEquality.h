#pragma once

#include "engine/EngineStatus.h"

#include <cstring>
#include <vector>

// Equality of status documents, field by field as `==`, with texts compared as bytes. A status
// refresh compares two whole documents of possibly thousands of Devices and Services; Qt's
// general text comparison (written for ordering) costs several times a byte comparison there.
namespace StatusEquality {

inline bool sameText(const QString &a, const QString &b)
{
    const qsizetype size = a.size();
    return size == b.size()
        && (a.constData() == b.constData()
            || std::memcmp(a.constData(), b.constData(), size_t(size) * sizeof(QChar)) == 0);
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b);
bool sameDevice(const EngineStatus::Device &a, const EngineStatus::Device &b);
bool sameService(const EngineStatus::Service &a, const EngineStatus::Service &b);
// The same as `a == b`.
bool sameStatus(const EngineStatus &a, const EngineStatus &b);
bool sameStatus(const std::optional<EngineStatus> &a, const std::optional<EngineStatus> &b);

// Where two documents differ, found in one read of both: the places of the Devices and Services
// that differ when both lists are as long as before, and whether anything else differs. Two
// decoded documents are compared by their entries' digests (see StatusDigests.h), others field
// by field.
struct Differences
{
    bool other = false;    // anything outside the Device and Service lists
    bool reshaped = false; // a document or a list came, went or changed length; no places listed
    std::vector<qsizetype> devices;
    std::vector<qsizetype> services;

    bool none() const { return !other && !reshaped && devices.empty() && services.empty(); }
};
// Whether anything outside the Device and Service lists differs (`Differences::other`).
bool differOutsideLists(const EngineStatus &a, const EngineStatus &b);
// `none()` exactly when `a == b` (for decoded documents: but for a digest collision, see
// StatusDigests.h).
Differences differences(const std::optional<EngineStatus> &a, const std::optional<EngineStatus> &b);

} // namespace StatusEquality
