/*
 * Turns version texts into lists of 32-bit components and compares them. The VersionBase
 * constructor stores the components and text as given. SimpleVersion and ZVDriveVersion first
 * build their base with an empty list, then fill components_ by calling their own Parse on the
 * stored text by qualified name, so each class's own parser runs. Both parsers turn every
 * character they do not read as a number into a newline, and ReadNumbers then pulls the digit runs
 * out through a string stream. Compare treats the shorter list as zero-extended, and WeightedValue
 * folds a list into one 32-bit number that wraps on overflow.
 */
#include "os_common/generic/versionBase.h"

#include <climits>
#include <cmath>
#include <sstream>

namespace {

// Reads white-space separated decimal numbers while they fit in T.
template <typename T>
VersionBase::Components ReadNumbers(const std::string& buffer)
{
    VersionBase::Components components;
    std::istringstream in(buffer);
    T value = 0;
    // The stream sets failbit at the end of input or at a run that does not fit in T. That ends
    // the loop, so every run after an oversized one is dropped.
    while (in >> value) {
        components.push_back(static_cast<uint32_t>(value));
    }
    return components;
}

} // namespace

VersionBase::VersionBase(const Components& components, const std::string& text)
    : components_(components), text_(text)
{
}

std::string VersionBase::ToString() const
{
    return text_;
}

int32_t VersionBase::Compare(const VersionBase& other) const
{
    const std::size_t n = std::max(components_.size(), other.components_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t mine = i < components_.size() ? components_[i] : 0;
        const uint32_t theirs = i < other.components_.size() ? other.components_[i] : 0;
        if (mine != theirs) {
            return mine < theirs ? -1 : 1;
        }
    }
    return 0;
}

uint32_t VersionBase::WeightedValue(const Components& components, uint32_t base)
{
    const std::size_t n = components.size();
    uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t exponent = n - 1 - i;
        // An exponent of 2 is squared directly in double, and other exponents go through pow.
        // Example: base 100 and list 2019.1.1 give 2019*10000 + 1*100 + 1 = 20190101.
        const double power = exponent == 2 ? static_cast<double>(base) * static_cast<double>(base)
                                           : std::pow(static_cast<double>(base), static_cast<double>(exponent));
        // Truncated, then taken modulo 2^32 like the rest of the sum.
        const double reduced = std::fmod(std::trunc(power), 4294967296.0);
        const auto weight = static_cast<uint32_t>(reduced);
        sum += components[i] * weight;
    }
    return sum;
}

SimpleVersion::SimpleVersion(std::string text) : VersionBase(Components(), text)
{
    components_ = SimpleVersion::Parse(text_);
}

SimpleVersion::SimpleVersion(const Components& components, const std::string& text)
    : VersionBase(components, text)
{
}

VersionBase::Components SimpleVersion::Parse(const std::string& text) const
{
    std::string buffer = text;
    for (char& c : buffer) {
        if (c < '0' || c > '9') {
            c = '\n';
        }
    }
    return ReadNumbers<uint32_t>(buffer);
}

ZVDriveVersion::ZVDriveVersion(const std::string& text) : SimpleVersion(Components(), text)
{
    components_ = ZVDriveVersion::Parse(text_);
}

const std::string& ZVDriveVersion::BrandPrefix()
{
    static const std::string prefix = "ZV";
    return prefix;
}

std::string ZVDriveVersion::StripBrandPrefix(const std::string& text)
{
    const std::string& prefix = BrandPrefix();
    if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
        return text.substr(prefix.size());
    }
    return text;
}

VersionBase::Components ZVDriveVersion::Parse(const std::string& text) const
{
    Components components;
    std::string numbers;
    for (char c : StripBrandPrefix(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            const char upper = (c >= 'a') ? static_cast<char>(c - 'a' + 'A') : c;
            // The upper-case letter minus 55 gives 'A' = 10 and 'Z' = 35. Example: "ZVB12" is
            // stripped to "B12" and becomes {11, 12}, because letters go in first and the numbers
            // are appended after them.
            components.push_back(static_cast<uint32_t>(upper - 55));
        } else if (c >= '0' && c <= '9') {
            numbers.push_back(c);
        } else {
            numbers.push_back('\n');
        }
    }
    // Read as int32_t, so reading stops at the first digit run above 2147483647.
    for (uint32_t value : ReadNumbers<int32_t>(numbers)) {
        components.push_back(value);
    }
    return components;
}
