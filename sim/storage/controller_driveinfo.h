// The array controller's records of the drives behind it that the drive
// information reads ask for: the monitor-and-performance statistics of one
// drive (BMIC A0h) and the erase progress of every drive (BMIC E5h).
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

void SenseMnpStatistics(ControllerModel& self, ScsiExchange& x);
void SenseDriveEraseProgress(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
