// The top-level sections of a machine description and their loaders. Each
// section has one loader that reads it strictly (see JsonReader) and keeps
// what it built in LoadedSections; a top-level key that no loader claims is
// refused once every loader has had its say. Sections that are answered
// straight from the description (os, environment, pnp, registry) are checked
// here and read again where they are used.
#pragma once

#include "sim/json_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

namespace storage {
struct StorageDescription;
struct Fault;
struct DriverInstall;
} // namespace storage

// What the loaders built from the description.
struct LoadedSections {
    LoadedSections();
    ~LoadedSections();
    LoadedSections(LoadedSections&&) noexcept;
    LoadedSections& operator=(LoadedSections&&) noexcept;

    std::unique_ptr<storage::StorageDescription> storage;
    std::vector<storage::Fault> faults;
    // The drivers the storage section's adapters install.
    std::vector<storage::DriverInstall> drivers;
    // The raw SMBIOS table; absent when the description has no smbios section.
    std::optional<std::vector<uint8_t>> smbios;
};

using SectionLoader = void (*)(const JsonReader& description, LoadedSections& loaded);

struct Section {
    const char* name;
    SectionLoader loader; // called with the whole description when the key is present
};

// Runs every section's loader over a (composed) description.
LoadedSections LoadSections(const nlohmann::json& description);

} // namespace sim
