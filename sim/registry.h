// The registry of the simulated machine: the "registry" section of the
// machine description.
//
//   "registry": {
//     "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\vlraid": {
//       "Start": 0,                                    -> REG_DWORD
//       "DisplayName": "Vela Array controller driver",  -> REG_SZ
//       "DependOnService": ["PlugPlay"],                -> REG_MULTI_SZ
//       "ImagePath": {"type": "REG_EXPAND_SZ", "data": "System32\\drivers\\vlraid.sys"},
//       "Blob": {"type": "REG_BINARY", "data": "01 02 ff"}
//     }
//   }
//
// A key exists when it is listed or when a listed key lies below it. Root
// names may be written in full or short (HKLM, HKCU, HKCR, HKU, HKCC). Key
// paths and value names are compared without case. The value "" is the key's
// default value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::registry {

enum ValueType : uint32_t {
    kNone = 0,
    kString = 1,
    kExpandString = 2,
    kBinary = 3,
    kDword = 4,
    kMultiString = 7,
    kQword = 11,
};

struct Value {
    std::string name;
    uint32_t type = kNone;
    std::string text;               // kString, kExpandString (UTF-8)
    std::vector<std::string> texts; // kMultiString
    uint64_t number = 0;            // kDword, kQword
    std::vector<uint8_t> bytes;     // kBinary, kNone and other types
};

// "HKLM\\a\\b\\" -> "HKEY_LOCAL_MACHINE\\a\\b"; empty when the root is unknown.
std::string Normalize(const std::string& path);

bool KeyExists(const std::string& path);
// Names of the direct subkeys, sorted without case.
std::vector<std::string> SubKeys(const std::string& path);
// Values of the key, sorted by name without case.
std::vector<Value> Values(const std::string& path);
std::optional<Value> GetValue(const std::string& path, const std::string& name);

// Changes made by the layer (driver and service installation); they stay in
// the machine description.
void CreateKey(const std::string& path);
void SetValue(const std::string& path, const Value& value);
bool DeleteValue(const std::string& path, const std::string& name);
bool DeleteKey(const std::string& path);


} // namespace sim::registry
