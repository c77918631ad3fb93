// The simulated machine: a JSON description that the layer answers from,
// with the storage devices built from its "storage" section.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

namespace storage {
class StorageMachine;
struct DriverInstall;
} // namespace storage

namespace registry {
struct Index;
}

// Environment variable naming the machine description file to load.
inline constexpr const char* kMachineVariable = "VELA_SIM_MACHINE";
// Environment variable naming a file the machine is written back to at unload
// (a full description, usable as the next run's VELA_SIM_MACHINE).
inline constexpr const char* kSaveVariable = "VELA_SIM_SAVE";

class Machine {
public:
    // The machine in use: the file named by VELA_SIM_MACHINE, else the
    // built-in default. Loaded on first use.
    static Machine& Current();

    // Replaces the machine in use (tests). A description may name a base;
    // relative base files are looked up in folder.
    static void Use(nlohmann::json description, const std::string& folder = std::string());
    static void UseFile(const std::string& path);
    static void UseDefault();

    static nlohmann::json DefaultDescription();
    // Counts the machines put in use; a handle to a device of an earlier
    // machine reaches nothing.
    static uint64_t Generation();

    // The whole (composed) description; sections are read by the parts that
    // answer them.
    const nlohmann::json& Description() const { return description_; }
    nlohmann::json& Description() { return description_; }
    std::string Name() const;

    // The storage devices at run time.
    storage::StorageMachine& Storage() { return *storage_; }

    // The drivers the storage section's adapters install (see
    // storage::DerivedDrivers); fixed for the machine's life.
    const std::vector<storage::DriverInstall>& Drivers() const { return drivers_; }

    // The registry's lookup index (kept by sim::registry under Mutex()). The
    // "registry" section is changed through sim::registry only.
    registry::Index& RegistryIndex() { return *registryIndex_; }

    // The raw SMBIOS table the firmware-table call hands out; empty when the
    // machine has none.
    const std::vector<uint8_t>& SmbiosTable() const { return smbios_; }

    // The machine as it stands, as a full description (firmware included).
    nlohmann::json Save();

    // Guards the machine's state against concurrent device access.
    std::recursive_mutex& Mutex() { return mutex_; }

    explicit Machine(nlohmann::json description, const std::string& folder = std::string());
    ~Machine();

private:
    nlohmann::json description_;
    std::unique_ptr<storage::StorageMachine> storage_;
    std::vector<storage::DriverInstall> drivers_;
    std::unique_ptr<registry::Index> registryIndex_;
    std::vector<uint8_t> smbios_;
    std::recursive_mutex mutex_;
};

// A machine description that cannot be read or is not valid.
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sim
