/*
 * Reads and changes the registry held in the description's "registry" object, where each member
 * name is a key path and each member holds that key's values in a compact JSON form that Decode
 * reads and Encode writes. Lookups go through View, a per-machine sorted index that joins the
 * listed keys with the service keys of installed storage drivers that are not listed. View is
 * rebuilt only after it is marked stale or the section moves or changes size. Lookups and changes
 * of the section run under the machine's recursive mutex. Writers hold a Changing guard to mark
 * the index stale, and those that add or change values call ListDerived first so a driver key that
 * becomes listed keeps its values.
 */
#include "sim/registry.h"
#include "sim/machine.h"
#include "sim/registry_index.h"
#include "sim/storage/os_drivers.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace sim::registry {

namespace {

using nlohmann::json;

char LowerChar(char c)
{
    // Casts to unsigned char first, because std::tolower is undefined for negative values other
    // than EOF, which bytes above 0x7F give when char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = LowerChar(c);
    }
    return text;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    }
    return true;
}

// As the lowered texts compare (byte-wise, unsigned).
bool LessNoCase(const std::string& a, const std::string& b)
{
    // Example: "_x" sorts before "Ab", since lowered 'a' (0x61) is above '_' (0x5F), although raw
    // 'A' (0x41) would be below it.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(LowerChar(x)) < static_cast<unsigned char>(LowerChar(y));
    });
}

// Normalize accepts either name of a root, in any case, and always emits the long one.
const std::pair<const char*, const char*> kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKCR", "HKEY_CLASSES_ROOT"},
    {"HKU", "HKEY_USERS"},          {"HKCC", "HKEY_CURRENT_CONFIG"},
};

json& Section(Machine& machine)
{
    json& description = machine.Description();
    // A missing or non-object "registry" member is replaced by an empty object, so callers can
    // always iterate and insert; View keys its cache on the address returned here.
    if (!description.contains("registry") || !description["registry"].is_object()) {
        description["registry"] = json::object();
    }
    return description["registry"];
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t TypeFromName(const std::string& name)
{
    static const std::pair<const char*, uint32_t> kTypes[] = {
        {"REG_NONE", kNone},   {"REG_SZ", kString},         {"REG_EXPAND_SZ", kExpandString},
        {"REG_BINARY", kBinary}, {"REG_DWORD", kDword},     {"REG_MULTI_SZ", kMultiString},
        {"REG_QWORD", kQword},
    };
    // Matched without case, so "reg_dword" is accepted; a name outside these seven throws instead
    // of falling back to a type.
    for (const auto& [text, type] : kTypes) {
        if (EqualNoCase(name, text)) {
            return type;
        }
    }
    throw MachineError("unknown registry value type '" + name + "'");
}

const char* TypeName(uint32_t type)
{
    switch (type) {
    case kString: return "REG_SZ";
    case kExpandString: return "REG_EXPAND_SZ";
    case kBinary: return "REG_BINARY";
    case kDword: return "REG_DWORD";
    case kMultiString: return "REG_MULTI_SZ";
    case kQword: return "REG_QWORD";
    // Any type number other than the six named ones, kNone included, is written as REG_NONE.
    default: return "REG_NONE";
    }
}

std::vector<uint8_t> BytesOf(const json& data)
{
    std::vector<uint8_t> bytes;
    if (data.is_array()) {
        for (const auto& b : data) {
            // Each array element is read as unsigned and only its low byte is kept, so 256 stores
            // 0.
            bytes.push_back(static_cast<uint8_t>(b.get<unsigned>()));
        }
    } else if (data.is_string()) {
        const std::string text = data.get<std::string>();
        int high = -1;
        // Hex digits are paired and anything else is skipped: "01 02 ff" gives 01 02 FF, and a
        // last unpaired digit is dropped, so "abc" gives only AB.
        for (char c : text) {
            const int d = HexDigit(c);
            if (d < 0) {
                continue;
            }
            if (high < 0) {
                high = d;
            } else {
                bytes.push_back(static_cast<uint8_t>(high * 16 + d));
                high = -1;
            }
        }
    }
    return bytes;
}

Value Decode(const std::string& name, const json& raw)
{
    Value value;
    value.name = name;
    // Bare JSON forms fix the type: integers and booleans are DWORDs, strings REG_SZ, arrays
    // REG_MULTI_SZ; floats and null leave type kNone with no data.
    if (raw.is_number_integer() || raw.is_number_unsigned()) {
        value.type = kDword;
        // Negative numbers wrap through uint32_t (-1 gives 0xFFFFFFFF); others are read as
        // uint64_t and masked, so 0x100000005 gives 5.
        value.number = raw.get<int64_t>() < 0 ? static_cast<uint32_t>(raw.get<int64_t>()) : raw.get<uint64_t>();
        value.number &= 0xFFFFFFFFu;
    } else if (raw.is_boolean()) {
        value.type = kDword;
        value.number = raw.get<bool>() ? 1 : 0;
    } else if (raw.is_string()) {
        value.type = kString;
        value.text = raw.get<std::string>();
    } else if (raw.is_array()) {
        value.type = kMultiString;
        for (const auto& t : raw) {
            value.texts.push_back(t.get<std::string>());
        }
    } else if (raw.is_object()) {
        // An object without "type" is REG_SZ; a missing "data" becomes null, which yields empty
        // text, no strings, zero or no bytes.
        value.type = TypeFromName(raw.value("type", std::string("REG_SZ")));
        const json data = raw.contains("data") ? raw["data"] : json();
        switch (value.type) {
        case kString:
        case kExpandString: value.text = data.is_string() ? data.get<std::string>() : std::string(); break;
        case kMultiString:
            if (data.is_array()) {
                for (const auto& t : data) value.texts.push_back(t.get<std::string>());
            }
            break;
        case kDword:
        case kQword: value.number = data.is_number() ? data.get<uint64_t>() : 0; break;
        default: value.bytes = BytesOf(data); break;
        }
    }
    return value;
}

json Encode(const Value& value)
{
    // REG_SZ, REG_DWORD and REG_MULTI_SZ are written in the bare form that Decode maps back to the
    // same type; other types need the typed object, and every byte-held type is written as a
    // number array.
    switch (value.type) {
    case kString: return value.text;
    case kDword: return value.number & 0xFFFFFFFFu;
    case kMultiString: return value.texts;
    case kExpandString: return json{{"type", TypeName(value.type)}, {"data", value.text}};
    case kQword: return json{{"type", TypeName(value.type)}, {"data", value.number}};
    default: {
        json out = {{"type", TypeName(value.type)}, {"data", json::array()}};
        for (uint8_t b : value.bytes) out["data"].push_back(b);
        return out;
    }
    }
}

// The listed entry of exactly this key (case-insensitive), or null.
json* FindListed(json& section, const std::string& normalized)
{
    // Member names are normalized before comparing, so an entry written as "hklm/x/" is found for
    // "HKEY_LOCAL_MACHINE\x"; the first match in the object's order wins.
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (EqualNoCase(Normalize(it.key()), normalized)) {
            return &it.value();
        }
    }
    return nullptr;
}

// The view of the registry: the listed keys and the driver service keys of
// the storage section's adapters that are not listed, in the order of their
// names (as one JSON object of both would list them).
const Index& View(Machine& machine)
{
    Index& index = machine.RegistryIndex();
    json& section = Section(machine);
    // Reuses the index only if it was not marked stale and the section is the same object with the
    // same member count; the count also catches members added or removed without going through
    // this file's writers.
    if (index.valid && index.section == &section && index.sectionSize == section.size()) return index;
    index.keys.clear();
    std::vector<std::pair<const std::string*, IndexedKey>> named;
    for (auto it = section.begin(); it != section.end(); ++it) {
        IndexedKey key;
        key.normalized = Normalize(it.key());
        key.lower = Lower(key.normalized);
        // The index keeps pointers into the section's member values, so every write through this
        // file must mark it stale, which Changing does.
        key.values = &it.value();
        named.emplace_back(&it.key(), std::move(key));
    }
    const size_t listed = named.size();
    for (const storage::DriverInstall& driver : machine.Drivers()) {
        // A driver key is skipped when a listed key normalizes to the same path without case, so a
        // listed entry hides that driver's values entirely.
        const bool known = std::any_of(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(listed),
                                       [&](const auto& n) { return EqualNoCase(n.second.normalized, driver.registryKey); });
        if (known) continue;
        IndexedKey key;
        key.normalized = driver.registryKey;
        key.lower = Lower(driver.registryKey);
        key.values = &driver.values;
        named.emplace_back(&driver.registryKey, std::move(key));
    }
    // Sorted by the raw name, case-sensitive, as std::string compares; stable, so equal names keep
    // listed entries ahead of driver ones.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    for (auto& n : named) index.keys.push_back(std::move(n.second));
    index.section = &section;
    index.sectionSize = section.size();
    index.valid = true;
    return index;
}

// The key of the view named exactly so (normalized and lowered), or null.
const IndexedKey* FindInView(const Index& view, const std::string& lower)
{
    for (const IndexedKey& key : view.keys) {
        if (key.lower == lower) return &key;
    }
    return nullptr;
}

// Marks the view stale when a change of the section ends (the changes run
// under the machine's lock, as the lookups do).
class Changing {
public:
    explicit Changing(Machine& machine) : index_(machine.RegistryIndex()) {}
    // Runs when the writer's scope ends; each writer declares it after its lock guard, so the
    // index is marked stale before the lock is released.
    ~Changing() { index_.valid = false; }
    Changing(const Changing&) = delete;
    Changing& operator=(const Changing&) = delete;

private:
    Index& index_;
};

// Lists a derived key with its values before it is changed, so a change
// keeps the values it does not touch.
void ListDerived(Machine& machine, const std::string& normalized)
{
    json& section = Section(machine);
    // Once a key is listed, View hides the driver key of the same path, so the driver's values are
    // copied in first; otherwise a new empty entry would make them vanish.
    if (FindListed(section, normalized) != nullptr) return;
    for (const storage::DriverInstall& driver : machine.Drivers()) {
        if (EqualNoCase(driver.registryKey, normalized)) section[driver.registryKey] = driver.values;
    }
}

} // namespace

std::string Normalize(const std::string& path)
{
    // Example: "hklm//Software\x\" gives "HKEY_LOCAL_MACHINE\Software\x": trailing separators are
    // dropped, the root becomes its long name and each run of separators one backslash, while the
    // rest keeps its case.
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    size_t end = path.size();
    while (end > 0 && separator(path[end - 1])) {
        --end;
    }
    size_t rootEnd = 0;
    while (rootEnd < end && !separator(path[rootEnd])) {
        ++rootEnd;
    }
    // The root runs up to the first separator, so a path that begins with a separator has an empty
    // root and normalizes to empty.
    const std::string_view root(path.data(), rootEnd);
    for (const auto& [shortName, longName] : kRoots) {
        if (!EqualNoCase(root, shortName) && !EqualNoCase(root, longName)) continue;
        // The long root name, then the rest with one backslash between names.
        std::string out;
        out.reserve(std::char_traits<char>::length(longName) + (end - rootEnd));
        out = longName;
        for (size_t i = rootEnd; i < end; ++i) {
            if (!separator(path[i])) {
                out.push_back(path[i]);
            } else if (out.back() != '\\') {
                out.push_back('\\');
            }
        }
        return out;
    }
    // An unknown root gives empty text, which the public calls treat as no key.
    return {};
}

bool KeyExists(const std::string& path)
{
    std::string key = Normalize(path);
    if (key.empty()) {
        return false;
    }
    // A lone root always exists, even with no keys below it, and is answered without taking the
    // lock.
    if (key.find('\\') == std::string::npos) {
        return true; // a root
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const std::string lower = Lower(std::move(key));
    for (const IndexedKey& listed : View(machine).keys) {
        // A view key counts when it equals the query or continues it with a backslash: with only
        // "...\Services\vlraid" listed, "...\Services" exists but "...\Serv" does not.
        if (listed.lower.size() < lower.size() || listed.lower.compare(0, lower.size(), lower) != 0) continue;
        if (listed.lower.size() == lower.size() || listed.lower[lower.size()] == '\\') return true;
    }
    return false;
}

std::vector<std::string> SubKeys(const std::string& path)
{
    std::vector<std::string> names;
    std::string key = Normalize(path);
    if (key.empty()) {
        return names;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    std::string prefix = Lower(std::move(key));
    // The trailing backslash keeps "...\Serv" from matching "...\Services"; only keys strictly
    // longer than the prefix are taken.
    prefix.push_back('\\');
    for (const IndexedKey& listed : View(machine).keys) {
        if (listed.lower.size() <= prefix.size() || listed.lower.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        // Lower changes no lengths, so offsets found on the lowered text index the normalized one,
        // which supplies the child's original case.
        const size_t next = listed.normalized.find('\\', prefix.size());
        const std::string_view child = std::string_view(listed.normalized)
                                           .substr(prefix.size(), next == std::string::npos ? std::string::npos
                                                                                             : next - prefix.size());
        // Children differing only in case count as one subkey; the spelling met first in view
        // order is kept.
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return EqualNoCase(n, child); });
        if (!known && !child.empty()) {
            names.emplace_back(child);
        }
    }
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

namespace {

// The values of the view's key, or null when the key is not listed there.
const json* ListedValues(Machine& machine, std::string normalized)
{
    const IndexedKey* listed = FindInView(View(machine), Lower(std::move(normalized)));
    // Implied keys and entries that are not JSON objects give null, so their value list is empty.
    return listed == nullptr || !listed->values->is_object() ? nullptr : listed->values;
}

std::vector<Value> SortedValues(const json& listed)
{
    std::vector<Value> values;
    for (const auto& item : listed.items()) {
        values.push_back(Decode(item.key(), item.value()));
    }
    // std::sort is not stable, so names that differ only in case come out in unspecified order.
    std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return LessNoCase(a.name, b.name); });
    return values;
}

} // namespace

std::vector<Value> Values(const std::string& path)
{
    std::string key = Normalize(path);
    if (key.empty()) {
        return {};
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const json* listed = ListedValues(machine, std::move(key));
    return listed == nullptr ? std::vector<Value>() : SortedValues(*listed);
}

std::optional<Value> GetValue(const std::string& path, const std::string& name)
{
    // Builds and sorts the whole list, then takes the first name equal without case; "" finds the
    // default value.
    for (Value& value : Values(path)) {
        if (EqualNoCase(value.name, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void CreateKey(const std::string& path)
{
    const std::string key = Normalize(path);
    // Roots and unknown roots are not stored; only keys below a root become entries.
    if (key.empty() || key.find('\\') == std::string::npos) {
        return;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const Changing changing(machine);
    // Copies a driver key's values in first, so creating that key does not replace them with an
    // empty object.
    ListDerived(machine, key);
    json& section = Section(machine);
    // An existing entry is left as it is, and parent keys are not added, since the new key already
    // makes them exist.
    if (FindListed(section, key) == nullptr) {
        section[key] = json::object();
    }
}

void SetValue(const std::string& path, const Value& value)
{
    const std::string key = Normalize(path);
    if (key.empty()) {
        return;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const Changing changing(machine);
    // CreateKey takes the same lock again, which the recursive mutex allows, and also lists a
    // driver key with its values.
    CreateKey(key);
    json& entry = *FindListed(Section(machine), key);
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        // Removes the old value under any spelling so the new name's spelling replaces it; the
        // loop stops at once because the erased iterator is no longer valid.
        if (EqualNoCase(it.key(), value.name)) {
            entry.erase(it);
            break;
        }
    }
    entry[value.name] = Encode(value);
}

bool DeleteValue(const std::string& path, const std::string& name)
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const Changing changing(machine);
    // Listing the driver key first keeps its other values after one of them is deleted.
    ListDerived(machine, Normalize(path));
    json* entry = FindListed(Section(machine), Normalize(path));
    // False when the key still has no entry, including implied keys, which hold no values.
    if (entry == nullptr) {
        return false;
    }
    for (auto it = entry->begin(); it != entry->end(); ++it) {
        if (EqualNoCase(it.key(), name)) {
            entry->erase(it);
            return true;
        }
    }
    return false;
}

bool DeleteKey(const std::string& path)
{
    const std::string key = Normalize(path);
    // Keys with subkeys are refused; KeyExists and SubKeys take the lock themselves, before this
    // function takes it.
    if (key.empty() || !KeyExists(key) || !SubKeys(key).empty()) {
        return false;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const Changing changing(machine);
    json& section = Section(machine);
    // Erases only the first listed entry whose name normalizes to this path.
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (EqualNoCase(Normalize(it.key()), key)) {
            section.erase(it);
            return true;
        }
    }
    return true; // implied key with no subkeys left: nothing to remove
}

} // namespace sim::registry
