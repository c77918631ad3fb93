// The installed drivers of the storage section's adapters, as the operating
// system shows them: per driver service, its key under
// "HKLM\SYSTEM\CurrentControlSet\Services" (ImagePath, Type, Start,
// ErrorControl, Group, DisplayName), its entry with the service control
// manager, and its file "C:\Windows\System32\drivers\<service>.sys" with a
// version resource carrying the model's driver version.
//
// The "registry", "services" and "files" sections may list any of these
// themselves; a listed entry wins over the derived one but must agree with
// it (image path, file version) or the description is refused.
#pragma once

#include "sim/file_versions.h"
#include "sim/storage/description.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::storage {

struct DriverInstall {
    std::string service;
    std::string displayName;
    std::string registryKey;      // normalized, under HKEY_LOCAL_MACHINE
    nlohmann::json values;        // in the "registry" section's form
    files::VersionResource file;  // installed: present without a sandbox file
};

// "a.b.c.d" as four numbers (missing or unreadable parts 0, each at most 65535).
std::array<uint16_t, 4> DriverVersionParts(const std::string& text);

// One entry per driver service of the adapters, in description order.
std::vector<DriverInstall> DerivedDrivers(const StorageDescription& storage);

// Refuses a "registry" or "files" entry of a derived driver that disagrees.
void CheckDriversAgree(const std::vector<DriverInstall>& drivers, const nlohmann::json& description);

} // namespace sim::storage
