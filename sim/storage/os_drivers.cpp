/*
 * Derives, for each distinct driver service among the storage adapters' models, the registry key,
 * values and installed file the operating system would show. It also checks a description's own
 * "registry" and "files" entries against them. DerivedDrivers calls Derive once per service.
 * CheckDriversAgree compares only two things, the ImagePath value and the file version, and throws
 * MachineError at the first disagreement.
 */
#include "sim/storage/os_drivers.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/storage/storage_machine.h"

#include <cstdio>

namespace sim::storage {

namespace {

// Builds the install from the model alone. The service name gives the key path, the file name
// (service plus ".sys") and the ImagePath. The version resource is marked as having a fixed part
// only when the model carries a driver version, and the product version copies the file version.
DriverInstall Derive(const catalog::Model& model)
{
    DriverInstall d;
    d.service = model.service;
    d.displayName = model.description;
    d.registryKey = registry::Normalize("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + model.service);
    const std::string fileName = model.service + ".sys";
    d.values = {
        {"ImagePath", {{"type", "REG_EXPAND_SZ"}, {"data", "System32\\drivers\\" + fileName}}},
        {"Type", 1},         // kernel driver
        {"Start", 0},        // boot start: the boot disk may sit behind it
        {"ErrorControl", 1}, // normal
        {"Group", "SCSI miniport"},
        {"DisplayName", model.description},
    };
    d.file.path = "C:\\Windows\\System32\\drivers\\" + fileName;
    d.file.installed = true;
    d.file.hasFixedPart = !model.driverVersion.empty();
    d.file.fileVersion = DriverVersionParts(model.driverVersion);
    d.file.productVersion = d.file.fileVersion;
    d.file.companyName = "Vela";
    d.file.internalName = fileName;
    return d;
}

std::string VersionText(const std::array<uint16_t, 4>& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return text;
}

} // namespace

std::array<uint16_t, 4> DriverVersionParts(const std::string& text)
{
    std::array<uint16_t, 4> parts{};
    unsigned values[4] = {};
    // sscanf stops at the first unreadable part and leaves the rest at zero, and text without a
    // leading number yields all zeros. "10.2" gives {10,2,0,0}, and "70000.1" is clamped to
    // {65535,1,0,0}.
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &values[0], &values[1], &values[2], &values[3]) < 1) return parts;
    for (size_t i = 0; i < 4; ++i) parts[i] = static_cast<uint16_t>(values[i] > 0xFFFF ? 0xFFFF : values[i]);
    return parts;
}

std::vector<DriverInstall> DerivedDrivers(const StorageDescription& storage)
{
    std::vector<DriverInstall> out;
    for (const auto& adapter : storage.adapters) {
        // Adapters without a model or without a service name install no driver.
        if (adapter->model == nullptr || adapter->model->service.empty()) continue;
        bool known = false;
        // The first adapter naming a service decides that driver's install. Later adapters whose
        // service SamePath matches add nothing.
        for (const DriverInstall& d : out) known = known || StorageMachine::SamePath(d.service, adapter->model->service);
        if (!known) out.push_back(Derive(*adapter->model));
    }
    return out;
}

void CheckDriversAgree(const std::vector<DriverInstall>& drivers, const nlohmann::json& description)
{
    const auto reg = description.find("registry");
    if (reg != description.end() && reg->is_object()) {
        for (auto it = reg->begin(); it != reg->end(); ++it) {
            const std::string key = registry::Normalize(it.key());
            for (const DriverInstall& d : drivers) {
                // Only keys that match a derived driver's key and hold an object are checked.
                // Other keys and values, such as Start or Type, pass unchecked.
                if (!StorageMachine::SamePath(key, d.registryKey) || !it.value().is_object()) continue;
                for (auto v = it.value().begin(); v != it.value().end(); ++v) {
                    if (!StorageMachine::SamePath(v.key(), "ImagePath")) continue;
                    const nlohmann::json& raw = v.value();
                    // ImagePath may be listed as an object with a "data" member or as a bare
                    // value. Anything that then turns out not to be a string disagrees.
                    const nlohmann::json data = raw.is_object() ? raw.value("data", nlohmann::json()) : raw;
                    const std::string& expected = d.values.at("ImagePath").at("data").get_ref<const std::string&>();
                    if (!data.is_string() || !StorageMachine::SamePath(data.get_ref<const std::string&>(), expected)) {
                        throw MachineError("registry/" + it.key() + "/" + v.key() +
                                           ": disagrees with the storage section (expected " + expected + ")");
                    }
                }
            }
        }
    }
    const auto listed = description.find("files");
    if (listed != description.end() && listed->is_array()) {
        for (size_t i = 0; i < listed->size(); ++i) {
            const nlohmann::json& entry = (*listed)[i];
            // Entries without a string path are ignored, as are matching entries with no
            // "version".
            if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
            const std::string& path = entry["path"].get_ref<const std::string&>();
            for (const DriverInstall& d : drivers) {
                if (!StorageMachine::SamePath(path, d.file.path) || !entry.contains("version")) continue;
                const std::string expected = VersionText(d.file.fileVersion);
                if (!entry["version"].is_string() || entry["version"].get_ref<const std::string&>() != expected) {
                    throw MachineError("files/" + std::to_string(i) +
                                       "/version: disagrees with the storage section (expected " + expected + ")");
                }
            }
        }
    }
}

} // namespace sim::storage
