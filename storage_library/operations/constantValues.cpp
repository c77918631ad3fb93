#include "storage_library/operations/constantValues.h"

#include "storage_library/core/attributeNames.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace Operations {

namespace {

// The kept texts are made on first use, from whichever thread runs an
// operation first; one lock guards all of them. What they hand out stays put
// (a node of an ordered container does not move when others are added).
std::mutex& keptLock()
{
    static std::mutex lock;
    return lock;
}

constexpr std::string_view kNamePrefix = "ATTR_NAME_";
constexpr std::string_view kValuePrefix = "ATTR_VALUE_";

// Both values named after one attribute.
struct BooleanValues {
    explicit BooleanValues(std::string_view name)
    {
        // The value prefix takes the name prefix's place.
        std::string stem = name.substr(0, kNamePrefix.size()) == kNamePrefix
                               ? std::string(kValuePrefix).append(name.substr(kNamePrefix.size()))
                               : std::string(name);
        texts[0] = stem + "_FALSE";
        texts[1] = stem.append("_TRUE");
        values[0] = Core::AttributeValue(texts[0]);
        values[1] = Core::AttributeValue(texts[1]);
    }
    std::string texts[2];
    Core::AttributeValue values[2];
};

const BooleanValues& booleanValues(std::string_view name)
{
    const std::lock_guard<std::mutex> guard(keptLock());
    static std::map<std::string, BooleanValues, std::less<>> made;
    auto it = made.find(name);
    if (it == made.end()) {
        it = made.emplace(std::string(name), BooleanValues(name)).first;
    }
    return it->second;
}

} // namespace

const std::string& constantText(std::string_view text)
{
    const std::lock_guard<std::mutex> guard(keptLock());
    static std::set<std::string, std::less<>> made;
    auto it = made.find(text);
    if (it == made.end()) {
        it = made.emplace(text).first;
    }
    return *it;
}

const Core::AttributeValue& constantValue(std::string_view text)
{
    const std::lock_guard<std::mutex> guard(keptLock());
    static std::map<std::string, Core::AttributeValue, std::less<>> made;
    auto it = made.find(text);
    if (it == made.end()) {
        it = made.emplace(std::string(text), Core::AttributeValue(std::string(text))).first;
    }
    return it->second;
}

const std::string& booleanValue(std::string_view name, bool value)
{
    return booleanValues(name).texts[value ? 1 : 0];
}

const Core::AttributeValue& booleanAttributeValue(std::string_view name, bool value)
{
    return booleanValues(name).values[value ? 1 : 0];
}

const Core::AttributePair& typeCriterion(std::string_view type)
{
    const Core::AttributeValue& value = constantValue(type);
    const std::lock_guard<std::mutex> guard(keptLock());
    static std::map<std::string, Core::AttributePair, std::less<>> made;
    auto it = made.find(type);
    if (it == made.end()) {
        it = made.emplace(std::string(type), Core::AttributePair(ATTR_NAME_TYPE, value)).first;
    }
    return it->second;
}

} // namespace Operations
