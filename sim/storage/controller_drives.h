// The array controller's answers about the drives behind it: identify
// physical drive (BMIC 15h), the 3072-byte record of one device by its
// BMIC drive index (CDB byte 2 the low byte, byte 9 the high byte).
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

void IdentifyPhysicalDrive(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
