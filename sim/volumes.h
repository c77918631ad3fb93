// Space on the machine's volumes: the "volumes" section of the machine
// description, by drive. A drive that is not listed has the "os" section's
// disk sizes.
//
//   "volumes": {"C:": {"free_bytes": 5000000000000, "total_bytes": 8000000000000}}
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace sim::volumes {

struct Space {
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

void Load(const nlohmann::json& description);
// The space of the drive letter's volume when the description lists it.
std::optional<Space> Find(char driveLetter);

} // namespace sim::volumes
