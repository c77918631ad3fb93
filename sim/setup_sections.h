// Loads the description sections the setup framework's calls are answered
// from (file versions, services, OS version facts, locked files and pending
// reboot operations, computer-system objects, volumes) and resets their
// runtime state; MachineError names the JSON path of a bad value.
#pragma once

#include "sim/storage/description.h"

#include <nlohmann/json.hpp>

namespace sim {

// storage: whose adapters' drivers join the services and file versions.
void LoadSetupSections(const nlohmann::json& description, const storage::StorageDescription& storage);

} // namespace sim
