#include "storage_library/operations/constantValues.h"

#include "storage_library/core/attributeNames.h"

#include <atomic>
#include <bit>
#include <cstdint>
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

// Each name of the vocabulary is one array of the program: its address
// identifies it. The table of their addresses is open-addressed, at most half
// full, and lives in static storage.
class VocabularyTable {
public:
    VocabularyTable()
    {
        for (std::size_t i = 0; i < Core::vocabularySize; ++i) {
            std::size_t slot = first(Core::vocabulary[i]);
            while (names_[slot] != nullptr) {
                slot = (slot + 1) % kSlots;
            }
            names_[slot] = Core::vocabulary[i];
            indexes_[slot] = i;
        }
    }

    // The position of a vocabulary constant; null for any other text.
    const std::size_t* find(const char* text) const
    {
        for (std::size_t slot = first(text); names_[slot] != nullptr; slot = (slot + 1) % kSlots) {
            if (names_[slot] == text) {
                return &indexes_[slot];
            }
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kSlots = std::bit_ceil(2 * Core::vocabularySize);

    static std::size_t first(const char* text)
    {
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(text);
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> 32) % kSlots;
    }

    const char* names_[kSlots] = {};
    std::size_t indexes_[kSlots] = {};
};

const std::size_t* vocabularyIndex(const char* text)
{
    static const VocabularyTable table;
    return table.find(text);
}

// What a look-up by text answered for each vocabulary constant, once it has
// been asked for.
template <class T>
using KeptByIndex = std::atomic<const T*>[Core::vocabularySize];

template <class T, class Find>
const T& keptByAddress(KeptByIndex<T>& kept, const char* text, Find find)
{
    const std::size_t* index = vocabularyIndex(text);
    if (index == nullptr) {
        return find(std::string_view(text));
    }
    std::atomic<const T*>& slot = kept[*index];
    const T* made = slot.load(std::memory_order_acquire);
    if (made == nullptr) {
        made = &find(std::string_view(text));
        slot.store(made, std::memory_order_release);
    }
    return *made;
}

KeptByIndex<std::string> keptTexts;
KeptByIndex<Core::AttributeValue> keptValues;
KeptByIndex<Core::AttributePair> keptCriteria;
KeptByIndex<BooleanValues> keptBooleans;

const BooleanValues& booleanValues(const char* name)
{
    return keptByAddress(keptBooleans, name,
                         [](std::string_view n) -> const BooleanValues& { return booleanValues(n); });
}

} // namespace

const std::string& constantText(const char* text)
{
    return keptByAddress(keptTexts, text, [](std::string_view t) -> const std::string& { return constantText(t); });
}

const Core::AttributeValue& constantValue(const char* text)
{
    return keptByAddress(keptValues, text,
                         [](std::string_view t) -> const Core::AttributeValue& { return constantValue(t); });
}

const Core::AttributePair& typeCriterion(const char* type)
{
    return keptByAddress(keptCriteria, type,
                         [](std::string_view t) -> const Core::AttributePair& { return typeCriterion(t); });
}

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

const std::string& booleanValue(const char* name, bool value)
{
    return booleanValues(name).texts[value ? 1 : 0];
}

const Core::AttributeValue& booleanAttributeValue(const char* name, bool value)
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
