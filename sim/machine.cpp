/*
 * Holds the one machine in use and builds machines from JSON descriptions. Current loads it on
 * first call under g_machineMutex, from the file the machine variable names or else the built-in
 * default. Use and its wrappers replace it, and each Install bumps the generation that caches
 * compare against. A machine composes its description, expands storage generators, loads the
 * sections and keeps storage, drivers and the SMBIOS table. Save rebuilds a full description from
 * live storage, and the exit hook writes that out.
 */
#include "sim/machine.h"
#include "sim/composition.h"
#include "sim/json_path.h"
#include "sim/registry_index.h"
#include "sim/sections.h"
#include "sim/smbios.h"
#include "sim/setup_sections.h"
#include "sim/storage/faults.h"
#include "sim/storage/os_drivers.h"
#include "sim/storage/storage_machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern const char* const kVelaDefaultMachineJson;

namespace sim {

namespace {
std::mutex g_machineMutex;
std::unique_ptr<Machine> g_machine;
// Starts at 1 and each Install adds one, so it is never 0, and a cache holding 0 as "nothing read
// yet" always reloads on its first call.
std::atomic<uint64_t> g_generation{1};

// Writes the machine in use to VELA_SIM_SAVE when the process (or the
// library holding the machine) unloads. Registered when the first machine
// is made, so it runs before the objects that machine's loading made
// (the catalogue) go. A copy of the machine whose devices were never opened
// (the host program's, next to the component's) leaves a file already
// written alone, so it cannot put back the state the component's copy saved.
void SaveAtUnload()
{
    const char* path = std::getenv(kSaveVariable);
    if (path == nullptr || *path == '\0' || !g_machine) return;
    std::error_code error;
    if (!g_machine->Storage().Used() && std::filesystem::exists(path, error)) return;
    try {
        const std::string text = g_machine->Save().dump(2);
        std::ofstream out(path, std::ios::trunc);
        out << text << '\n';
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sim: cannot save the machine to %s: %s\n", path, failure.what());
    }
}

void Install(std::unique_ptr<Machine> machine)
{
    // The static initializer runs once, so only the first Install registers the exit hook, however
    // many machines follow.
    static const bool registered = std::atexit(SaveAtUnload) == 0;
    (void)registered;
    g_machine = std::move(machine);
    g_generation.fetch_add(1);
}
} // namespace

Machine::Machine(nlohmann::json description, const std::string& folder)
    : registryIndex_(std::make_unique<registry::Index>())
{
    json_path::LimitNesting(description, "");
    description_ = Compose(std::move(description), folder);
    if (description_.contains("storage")) {
        storage::ExpandGenerators(description_["storage"], "storage");
    }
    LoadedSections loaded = LoadSections(description_);
    // Without a storage section the machine still gets an empty storage description, so Storage()
    // always has an object to return.
    if (!loaded.storage) loaded.storage = std::make_unique<storage::StorageDescription>();
    storage_ = std::make_unique<storage::StorageMachine>(std::move(loaded.storage), loaded.faults);
    drivers_ = std::move(loaded.drivers);
    // Without an smbios section the table is built from a default SmbiosDescription.
    smbios_ = loaded.smbios ? std::move(*loaded.smbios) : BuildSmbiosTable(SmbiosDescription{});
    LoadSetupSections(description_, drivers_);
}

Machine::~Machine() = default;

std::string Machine::Name() const
{
    return description_.value("name", std::string("unnamed"));
}

nlohmann::json Machine::Save()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    nlohmann::json out = description_;
    out["storage"] = storage_->SaveStorage();
    const nlohmann::json faults = storage_->SaveFaults();
    // An empty faults result drops the key, so the saved description keeps no faults section left
    // over from the loaded one.
    if (faults.empty()) {
        out.erase("faults");
    } else {
        out["faults"] = faults;
    }
    return out;
}

uint64_t Machine::Generation()
{
    return g_generation.load();
}

nlohmann::json Machine::DefaultDescription()
{
    return nlohmann::json::parse(kVelaDefaultMachineJson);
}

Machine& Machine::Current()
{
    std::lock_guard<std::mutex> guard(g_machineMutex);
    if (!g_machine) {
        const char* path = std::getenv(kMachineVariable);
        if (path != nullptr && *path != '\0') {
            Install(std::make_unique<Machine>(ReadDescriptionFile(path),
                                              std::filesystem::path(path).parent_path().string()));
        } else {
            Install(std::make_unique<Machine>(DefaultDescription()));
        }
    }
    return *g_machine;
}

void Machine::Use(nlohmann::json description, const std::string& folder)
{
    // The machine is built before the lock is taken. A description that throws leaves the machine
    // in use untouched, and the global mutex is not held while it loads.
    auto machine = std::make_unique<Machine>(std::move(description), folder);
    std::lock_guard<std::mutex> guard(g_machineMutex);
    Install(std::move(machine));
}

void Machine::UseFile(const std::string& path)
{
    Use(ReadDescriptionFile(path), std::filesystem::path(path).parent_path().string());
}

void Machine::UseDefault()
{
    Use(DefaultDescription());
}

} // namespace sim
