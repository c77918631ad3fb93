// Firmware versions as lists of unsigned components, most significant first,
// with the text they were made from. Subclasses differ only in how a text
// becomes components.
#pragma once

#include "os_common/exception_handling/printableInterface.h"

#include <cstdint>
#include <string>
#include <vector>

class VersionBase : public PrintableInterface {
public:
    typedef std::vector<uint32_t> Components;

    VersionBase(const Components& components, const std::string& text);
    VersionBase(const VersionBase& other) = default;
    VersionBase& operator=(const VersionBase& other) = default;
    ~VersionBase() override = default;

    // The text the version was made from, unchanged.
    std::string ToString() const override;
    virtual Components Parse(const std::string& text) const = 0;
    // Negative when this version is older than other, 0 when equal, positive
    // when newer. The shorter list counts as zero-extended, so 1.2 equals
    // 1.2.0; the lists are then compared component by component from the
    // first one. Only the sign carries meaning.
    virtual int32_t Compare(const VersionBase& other) const;

    // Sum of component[i] * base^(n-1-i) in 32-bit unsigned arithmetic (the
    // power in double precision, truncated). Compare does not rely on it:
    // the sum wraps for versions such as 2019.1.1.
    static uint32_t WeightedValue(const Components& components, uint32_t base);

    const Components& GetComponents() const { return components_; }

    bool operator<(const VersionBase& other) const { return Compare(other) < 0; }
    bool operator<=(const VersionBase& other) const { return Compare(other) <= 0; }
    bool operator==(const VersionBase& other) const { return Compare(other) == 0; }
    bool operator!=(const VersionBase& other) const { return Compare(other) != 0; }
    bool operator>=(const VersionBase& other) const { return Compare(other) >= 0; }
    bool operator>(const VersionBase& other) const { return Compare(other) > 0; }

protected:
    Components components_;
    std::string text_;
};

// A plain dotted version: the digit runs of the text, in order.
class SimpleVersion : public VersionBase {
public:
    explicit SimpleVersion(std::string text);
    SimpleVersion(const SimpleVersion& other) = default;
    SimpleVersion& operator=(const SimpleVersion& other) = default;

    // Every non-digit separates; each digit run is one component; reading
    // stops at the first run above 4294967295 ("rev2.10b" gives 2, 10).
    Components Parse(const std::string& text) const override;

protected:
    SimpleVersion(const Components& components, const std::string& text);
};

// The firmware revision of the maker's drives: an optional brand prefix,
// then letters (A = 10 ... Z = 35, listed first) and digits (the numbers,
// listed after the letters).
class ZVDriveVersion : public SimpleVersion {
public:
    explicit ZVDriveVersion(const std::string& text);
    ZVDriveVersion(const ZVDriveVersion& other) = default;
    ZVDriveVersion& operator=(const ZVDriveVersion& other) = default;

    Components Parse(const std::string& text) const override;
    // The text without the brand prefix when it is longer than the prefix
    // and begins with it (case-sensitive); otherwise the text unchanged.
    static std::string StripBrandPrefix(const std::string& text);
    // "ZV".
    static const std::string& BrandPrefix();
};
