// READ(16) and WRITE(16) on a device with logical blocks: CDB bytes 2-9 the
// LBA and 10-13 the block count (big-endian). Written blocks are kept per
// device for the life of the machine; others read as zeros.
#pragma once

#include "sim/storage/device_model.h"

namespace sim::storage {

void Read16(DeviceModel& self, ScsiExchange& x);
void Write16(DeviceModel& self, ScsiExchange& x);

} // namespace sim::storage
