/*
 * Loads the top-level sections of a machine description by walking a fixed table of section names
 * and loaders. Each loader validates its section through JsonReader and keeps any result in
 * LoadedSections. LoadSections marks every table name as accepted on the top-level reader before
 * running the loader for a present key, so the final Finish refuses only keys that no entry names.
 * Storage is loaded before faults and smbios, which look devices and adapters up in it. Once every
 * section is read, the storage description is cross-checked against the raw description's PnP data
 * and the drivers derived from it.
 */
#include "sim/sections.h"
#include "sim/machine.h"
#include "sim/os.h"
#include "sim/smbios.h"
#include "sim/storage/description.h"
#include "sim/storage/faults.h"
#include "sim/storage/os_drivers.h"
#include "sim/storage/os_view.h"

namespace sim {

LoadedSections::LoadedSections() = default;
LoadedSections::~LoadedSections() = default;
LoadedSections::LoadedSections(LoadedSections&&) noexcept = default;
LoadedSections& LoadedSections::operator=(LoadedSections&&) noexcept = default;

namespace {

// Reads the key as text only so that a value of another type is refused; the text itself is
// dropped.
void LoadText(const JsonReader& d, const char* key)
{
    (void)d.Text(key);
}

void LoadName(const JsonReader& d, LoadedSections&)
{
    LoadText(d, "name");
}

void LoadDescriptionText(const JsonReader& d, LoadedSections&)
{
    LoadText(d, "description");
}

void LoadSandbox(const JsonReader& d, LoadedSections&)
{
    LoadText(d, "sandbox");
}

void LoadOs(const JsonReader& d, LoadedSections&)
{
    (void)ReadOs(d.Object("os"));
}

void LoadEnvironment(const JsonReader& d, LoadedSections&)
{
    const JsonReader environment = d.Object("environment");
    // Each environment value must be text, while the variable names are free.
    for (auto it = environment.Node().begin(); it != environment.Node().end(); ++it) {
        (void)environment.Text(it.key());
    }
}

void LoadObject(const JsonReader& d, const char* key)
{
    const JsonReader section = d.Object(key);
    // Only marks each key as claimed so the section's reader does not refuse it; the values are
    // not inspected here.
    for (auto it = section.Node().begin(); it != section.Node().end(); ++it) section.Accept(it.key());
}

void LoadPnp(const JsonReader& d, LoadedSections&)
{
    LoadObject(d, "pnp");
}

void LoadRegistry(const JsonReader& d, LoadedSections&)
{
    LoadObject(d, "registry");
}

void LoadStorageSection(const JsonReader& d, LoadedSections& loaded)
{
    loaded.storage = storage::LoadStorage(d.Object("storage"));
}

void LoadFaults(const JsonReader& d, LoadedSections& loaded)
{
    for (const JsonReader& f : d.Objects("faults")) {
        storage::Fault fault = storage::LoadFault(f);
        // Without a storage section no device can be found, so every fault is refused.
        const storage::NodeDescription* device = loaded.storage ? loaded.storage->Find(fault.device) : nullptr;
        // Fail ends the load with the path of the device key, so CheckFault below is only reached
        // with a device found.
        if (device == nullptr) {
            f.Fail("device", "expected the id of a device of the storage section, not '" + fault.device + "'");
        }
        storage::CheckFault(fault, *device, f);
        loaded.faults.push_back(std::move(fault));
    }
}

void LoadSmbiosSection(const JsonReader& d, LoadedSections& loaded)
{
    // storage.get() is null when the description has no storage section; by table order that
    // section has already been loaded.
    loaded.smbios = BuildSmbiosTable(ReadSmbios(d.Object("smbios"), loaded.storage.get()));
}

// Sections of the setup framework's view (file versions, services, OS
// version facts, locked files, pending reboot operations, the computer
// system, free space per volume): each is read strictly by its own loader,
// which the machine calls once these have passed (LoadSetupSections).
void LoadedBySetupSections(const JsonReader&, LoadedSections&) {}

// Every section, in loading order (faults name devices of the storage
// section, so they come after it).
const Section kSections[] = {
    {"name", &LoadName},
    {"description", &LoadDescriptionText},
    {"sandbox", &LoadSandbox},
    {"os", &LoadOs},
    {"environment", &LoadEnvironment},
    {"pnp", &LoadPnp},
    {"registry", &LoadRegistry},
    {"storage", &LoadStorageSection},
    {"faults", &LoadFaults},
    {"smbios", &LoadSmbiosSection},
    {"files", &LoadedBySetupSections},
    {"services", &LoadedBySetupSections},
    {"os_version", &LoadedBySetupSections},
    {"locked_files", &LoadedBySetupSections},
    {"pending_reboot_operations", &LoadedBySetupSections},
    {"computer_system", &LoadedBySetupSections},
    {"volumes", &LoadedBySetupSections},
};

} // namespace

LoadedSections LoadSections(const nlohmann::json& description)
{
    const JsonReader reader(description, "");
    LoadedSections loaded;
    for (const Section& section : kSections) {
        // Accepting before the presence test keeps every listed name from being refused by Finish,
        // whether or not the section is present.
        reader.Accept(section.name);
        if (reader.Has(section.name)) {
            section.loader(reader, loaded);
        }
    }
    reader.Finish();
    // The agreement checks and derived drivers exist only when a storage section was given;
    // otherwise drivers stays empty.
    if (loaded.storage) {
        storage::CheckPnpAgrees(*loaded.storage, description);
        loaded.drivers = storage::DerivedDrivers(*loaded.storage);
        storage::CheckDriversAgree(loaded.drivers, description);
    }
    return loaded;
}

} // namespace sim
