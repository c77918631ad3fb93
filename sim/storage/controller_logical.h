// The array controller's logical-drive senses: Sense Logical Drive Status
// (BMIC 12h) and Sense Logical Drive Configuration (BMIC 50h), addressed by
// the logical-drive number (CDB byte 1 low byte, byte 9 high byte).
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

// 3584 bytes: byte 0 the drive's status code (0 OK), 1020-1023 the length.
// A number no logical drive has answers all zero.
void LogicalDriveStatus(ControllerModel& self, ScsiExchange& x);
// 1024 bytes: 10-11 non-zero for a configured drive, 12 and 82 its
// fault-tolerance code, 256-259 the length. A number no logical drive has
// answers all zero.
void LogicalDriveConfiguration(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
