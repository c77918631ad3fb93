#include "sim/registry.h"
#include "sim/machine.h"
#include "sim/storage/os_drivers.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace sim::registry {

namespace {

using nlohmann::json;

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    return Lower(a) < Lower(b);
}

const std::pair<const char*, const char*> kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKCR", "HKEY_CLASSES_ROOT"},
    {"HKU", "HKEY_USERS"},          {"HKCC", "HKEY_CURRENT_CONFIG"},
};

json& Section(Machine& machine)
{
    json& description = machine.Description();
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
    default: return "REG_NONE";
    }
}

std::vector<uint8_t> BytesOf(const json& data)
{
    std::vector<uint8_t> bytes;
    if (data.is_array()) {
        for (const auto& b : data) {
            bytes.push_back(static_cast<uint8_t>(b.get<unsigned>()));
        }
    } else if (data.is_string()) {
        const std::string text = data.get<std::string>();
        int high = -1;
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
    if (raw.is_number_integer() || raw.is_number_unsigned()) {
        value.type = kDword;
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
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (EqualNoCase(Normalize(it.key()), normalized)) {
            return &it.value();
        }
    }
    return nullptr;
}

// The listed keys and, after them, the driver service keys of the storage
// section's adapters that are not listed.
json View(Machine& machine)
{
    json view = Section(machine);
    for (const storage::DriverInstall& driver : storage::DerivedDrivers(machine.Storage().Description())) {
        if (FindListed(view, driver.registryKey) == nullptr) view[driver.registryKey] = driver.values;
    }
    return view;
}

// Lists a derived key with its values before it is changed, so a change
// keeps the values it does not touch.
void ListDerived(Machine& machine, const std::string& normalized)
{
    json& section = Section(machine);
    if (FindListed(section, normalized) != nullptr) return;
    for (const storage::DriverInstall& driver : storage::DerivedDrivers(machine.Storage().Description())) {
        if (EqualNoCase(driver.registryKey, normalized)) section[driver.registryKey] = driver.values;
    }
}

} // namespace

std::string Normalize(const std::string& path)
{
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    while (!text.empty() && text.back() == '\\') {
        text.pop_back();
    }
    std::string collapsed;
    for (char c : text) {
        if (c == '\\' && !collapsed.empty() && collapsed.back() == '\\') {
            continue;
        }
        collapsed.push_back(c);
    }
    const size_t slash = collapsed.find('\\');
    const std::string root = collapsed.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : collapsed.substr(slash);
    for (const auto& [shortName, longName] : kRoots) {
        if (EqualNoCase(root, shortName) || EqualNoCase(root, longName)) {
            return longName + rest;
        }
    }
    return {};
}

bool KeyExists(const std::string& path)
{
    const std::string key = Normalize(path);
    if (key.empty()) {
        return false;
    }
    if (key.find('\\') == std::string::npos) {
        return true; // a root
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const std::string lower = Lower(key);
    const std::string prefix = lower + "\\";
    const auto atOrBelow = [&](const std::string& name) {
        const std::string listed = Lower(Normalize(name));
        return listed == lower || listed.compare(0, prefix.size(), prefix) == 0;
    };
    // The keys of the view, read in place: the listed ones, then the derived
    // driver keys (a derived key that is listed too is the same name).
    for (const auto& item : Section(machine).items()) {
        if (atOrBelow(item.key())) return true;
    }
    for (const storage::DriverInstall& driver : storage::DerivedDrivers(machine.Storage().Description())) {
        if (atOrBelow(driver.registryKey)) return true;
    }
    return false;
}

std::vector<std::string> SubKeys(const std::string& path)
{
    std::vector<std::string> names;
    const std::string key = Normalize(path);
    if (key.empty()) {
        return names;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const std::string prefix = Lower(key) + "\\";
    const json view = View(machine);
    for (const auto& item : view.items()) {
        const std::string listed = Normalize(item.key());
        if (listed.size() <= prefix.size() || Lower(listed.substr(0, prefix.size())) != prefix) {
            continue;
        }
        const std::string rest = listed.substr(prefix.size());
        const std::string child = rest.substr(0, rest.find('\\'));
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return EqualNoCase(n, child); });
        if (!known && !child.empty()) {
            names.push_back(child);
        }
    }
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

std::vector<Value> Values(const std::string& path)
{
    std::vector<Value> values;
    const std::string key = Normalize(path);
    if (key.empty()) {
        return values;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    json view = View(machine);
    const json* listed = FindListed(view, key);
    if (listed == nullptr || !listed->is_object()) {
        return values;
    }
    for (const auto& item : listed->items()) {
        values.push_back(Decode(item.key(), item.value()));
    }
    std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return LessNoCase(a.name, b.name); });
    return values;
}

std::optional<Value> GetValue(const std::string& path, const std::string& name)
{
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
    if (key.empty() || key.find('\\') == std::string::npos) {
        return;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    ListDerived(machine, key);
    json& section = Section(machine);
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
    CreateKey(key);
    json& entry = *FindListed(Section(machine), key);
    for (auto it = entry.begin(); it != entry.end(); ++it) {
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
    ListDerived(machine, Normalize(path));
    json* entry = FindListed(Section(machine), Normalize(path));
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
    if (key.empty() || !KeyExists(key) || !SubKeys(key).empty()) {
        return false;
    }
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    json& section = Section(machine);
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (EqualNoCase(Normalize(it.key()), key)) {
            section.erase(it);
            return true;
        }
    }
    return true; // implied key with no subkeys left: nothing to remove
}

} // namespace sim::registry
