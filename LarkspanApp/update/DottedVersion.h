#pragma once

#include <QString>
#include <compare>
#include <optional>
#include <vector>

// A version number made of whole numbers separated by dots ("1", "1.2", "10.0.3"). Versions
// compare component by component as numbers, and missing components count as zero, so "1.2"
// equals "1.2.0" and "1.10" is newer than "1.9". Anything else (letters, suffixes such as
// "-beta", signs, spaces, empty components) is not a version.
class DottedVersion
{
public:
    // Generous bounds that no real version reaches; they keep hostile input small.
    static constexpr int maxComponents = 8;
    static constexpr int maxDigits = 9;

    // Version 0.
    DottedVersion() = default;

    static std::optional<DottedVersion> parse(const QString &text);

    // The components without trailing zeros ("1.2.0" gives {1, 2}).
    const std::vector<quint32> &components() const { return m_components; }

    friend std::strong_ordering operator<=>(const DottedVersion &, const DottedVersion &) = default;
    friend bool operator==(const DottedVersion &, const DottedVersion &) = default;

private:
    // Canonical form: trailing zeros dropped, so the defaulted comparisons are the numeric ones.
    std::vector<quint32> m_components;
};
