// Every machine description we ship is one consistent server: where two
// sections describe the same fact (the computer's name, the product, the
// BIOS, which card sits in which slot), they agree. Each check applies only
// where both sections describe the fact.
#include "sim/composition.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char kComputerNameKey[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const char kCurrentVersionKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char kBiosKey[] = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS";

// The value at a path of keys, when every key is there.
std::optional<json> At(const json& root, const std::vector<std::string>& path)
{
    const json* node = &root;
    for (const std::string& key : path) {
        if (!node->is_object() || !node->contains(key)) {
            return std::nullopt;
        }
        node = &(*node)[key];
    }
    return *node;
}

// The machine files as a run loads them (bases laid under).
std::vector<std::pair<std::string, json>> Machines()
{
    std::vector<std::string> files = {VELA_SOURCE_DIR "/sim/default_machine.json"};
    for (const auto& entry : std::filesystem::directory_iterator(VELA_SOURCE_DIR "/examples/machines")) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path().string());
        }
    }
    std::vector<std::pair<std::string, json>> machines;
    for (const std::string& file : files) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        machines.emplace_back(file, sim::Compose(sim::ReadDescriptionFile(file), folder));
    }
    return machines;
}

// Pairs of places that hold one fact: (section path, section path).
struct SameFact {
    std::vector<std::string> first;
    std::vector<std::string> second;
};

TEST(MachineConsistency, FactsTwoSectionsDescribeAgree)
{
    const SameFact facts[] = {
        {{"os", "hostName"}, {"environment", "COMPUTERNAME"}},
        {{"os", "hostName"}, {"registry", kComputerNameKey, "ComputerName"}},
        {{"os", "productName"}, {"registry", kCurrentVersionKey, "ProductName"}},
        {{"os", "windowsDirectory"}, {"environment", "SystemRoot"}},
        {{"os", "windowsDirectory"}, {"registry", kCurrentVersionKey, "SystemRoot"}},
        {{"smbios", "system", "manufacturer"}, {"registry", kBiosKey, "SystemManufacturer"}},
        {{"smbios", "system", "product"}, {"registry", kBiosKey, "SystemProductName"}},
        {{"smbios", "bios", "vendor"}, {"registry", kBiosKey, "BIOSVendor"}},
        {{"smbios", "bios", "version"}, {"registry", kBiosKey, "BIOSVersion"}},
        {{"smbios", "bios", "release_date"}, {"registry", kBiosKey, "BIOSReleaseDate"}},
        {{"smbios", "system", "manufacturer"}, {"computer_system", "Manufacturer"}},
        {{"smbios", "system", "product"}, {"computer_system", "Model"}},
    };
    const std::vector<std::pair<std::string, json>> machines = Machines();
    ASSERT_GE(machines.size(), 5u);
    int compared = 0;
    for (const auto& [file, machine] : machines) {
        SCOPED_TRACE(file);
        for (const SameFact& fact : facts) {
            const std::optional<json> first = At(machine, fact.first);
            const std::optional<json> second = At(machine, fact.second);
            if (first && second) {
                EXPECT_EQ(*first, *second) << fact.first.back() << " / " << fact.second.back();
                ++compared;
            }
        }
        // The build in the registry is the operating system's build.
        const std::optional<json> build = At(machine, {"os", "buildNumber"});
        const std::optional<json> registryBuild = At(machine, {"registry", kCurrentVersionKey, "CurrentBuildNumber"});
        if (build && registryBuild) {
            EXPECT_EQ(std::to_string(build->get<long long>()), *registryBuild);
        }
        const std::optional<json> processors = At(machine, {"os", "processorCount"});
        const std::optional<json> environmentProcessors = At(machine, {"environment", "NUMBER_OF_PROCESSORS"});
        if (processors && environmentProcessors) {
            EXPECT_EQ(std::to_string(processors->get<long long>()), *environmentProcessors);
        }
    }
    // The built-in machine describes each of these facts twice.
    EXPECT_GE(compared, 10);
}

// A card's slot: the Plug and Play UI number of the device on a PCI bus is
// the number of the SMBIOS slot record for that bus, whose designation ends
// in that number; a storage adapter sits on the bus its Plug and Play entry
// names.
TEST(MachineConsistency, SlotsAndBusesAgree)
{
    int slotsCompared = 0;
    for (const auto& [file, machine] : Machines()) {
        SCOPED_TRACE(file);
        std::map<std::string, json> pnpByInstance;
        std::map<long long, json> pnpByBus;
        for (const json& device : At(machine, {"pnp", "devices"}).value_or(json::array())) {
            if (device.contains("instance_id")) {
                pnpByInstance[device["instance_id"].get<std::string>()] = device;
            }
            if (device.contains("bus_number") && device.contains("ui_number")) {
                pnpByBus[device["bus_number"].get<long long>()] = device;
            }
        }
        std::map<std::string, long long> adapterBus;
        for (const json& adapter : At(machine, {"storage", "adapters"}).value_or(json::array())) {
            if (!adapter.contains("id") || !adapter.contains("pci")) {
                continue;
            }
            const long long bus = adapter["pci"].value("bus", 0ll);
            adapterBus[adapter["id"].get<std::string>()] = bus;
            if (adapter.contains("instance_id")) {
                const auto pnp = pnpByInstance.find(adapter["instance_id"].get<std::string>());
                if (pnp != pnpByInstance.end() && pnp->second.contains("bus_number")) {
                    EXPECT_EQ(pnp->second["bus_number"].get<long long>(), bus) << adapter["id"];
                }
            }
        }
        for (const json& slot : At(machine, {"smbios", "slots"}).value_or(json::array())) {
            if (!slot.contains("id")) {
                continue;
            }
            const long long number = slot["id"].get<long long>();
            const std::string designation = slot.value("designation", "");
            EXPECT_EQ(designation.substr(designation.find_last_of(' ') + 1), std::to_string(number)) << designation;
            std::optional<long long> bus;
            if (slot.contains("adapter")) {
                // Generated adapters have their ids only once loaded.
                const auto found = adapterBus.find(slot["adapter"].get<std::string>());
                if (found != adapterBus.end()) {
                    bus = found->second;
                }
            } else if (slot.contains("bus")) {
                bus = slot["bus"].get<long long>();
            }
            if (!bus) {
                continue;
            }
            const auto card = pnpByBus.find(*bus);
            if (card != pnpByBus.end()) {
                EXPECT_EQ(card->second["ui_number"].get<long long>(), number)
                    << designation << " holds " << card->second.value("description", "");
                ++slotsCompared;
            }
        }
    }
    // The built-in machine's slots hold its array controller, its host bus
    // adapter and its network adapter, and each example built on it.
    EXPECT_GE(slotsCompared, 3);
}

} // namespace
