#pragma once

#include "engine/EngineStatus.h"

#include <cstring>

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

} // namespace StatusEquality
