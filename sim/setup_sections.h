// Loads the description sections the setup framework's calls are answered
// from (file versions, services, OS version facts, locked files and pending
// reboot operations, computer-system objects, volumes) and resets their
// runtime state; MachineError names the JSON path of a bad value.
#pragma once

#include "sim/storage/os_drivers.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace sim {

// drivers: the storage section's adapters' drivers, which join the services
// and file versions.
void LoadSetupSections(const nlohmann::json& description, const std::vector<storage::DriverInstall>& drivers);

} // namespace sim
