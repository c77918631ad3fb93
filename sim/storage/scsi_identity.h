// What every simulated SCSI target reports of its identity the same way:
// the designation descriptors of its device identification page (VPD 83h)
// and its LUN inventory (REPORT LUNS).
#pragma once

#include "sim/storage/device_model.h"

#include <cstdint>
#include <vector>

namespace sim::storage {

// The logical unit's NAA designator (its world-wide name) and, for a device
// on a SAS port of its own, the target port's SAS address and its relative
// target port.
std::vector<uint8_t> Designators(const NodeDescription& node);

// REPORT LUNS of a device that is one logical unit, LUN 0.
void ReportSingleLun(DeviceModel& self, ScsiExchange& x);

} // namespace sim::storage
