// Machine descriptions as files, for the command-line tool and its tests:
// the devices' firmware as a table, and a reboot or power cycle of a saved
// description written back as a description. Descriptions are read with
// ReadDescriptionFile (composition.h).
#pragma once

#include "sim/machine.h"

#include <nlohmann/json.hpp>

#include <string>

namespace sim {

// One line a device that has firmware of its own (logical drives have none): id, kind, model, the running version,
// the staged and the deferred image with when each activates ("-": none).
std::string FirmwareTable(Machine& machine);

enum class MachineEvent { Reboot, PowerCycle };

// Loads the description file (relative base files beside it), applies the event and writes the machine as
// it then stands to the output file (the same file when empty). Returns the
// firmware table afterwards.
std::string ApplyToMachineFile(const std::string& path, MachineEvent event, const std::string& output = std::string());

} // namespace sim
