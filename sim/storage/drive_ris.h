// The reserved information sector (RIS) an array controller keeps at the end
// of each of its drives: where it lies, what it holds (the creating
// controller's serial number and the drive's box and bay under its index,
// with a header and a CRC), and the READ(10) / READ(16) a drive answers there
// (zeros elsewhere).
#pragma once

#include "sim/storage/device_model.h"

#include <cstdint>
#include <vector>

namespace sim::storage {

inline constexpr uint32_t kRisBlocks = 48;

// The first block of the drive's RIS; 0 for a drive too small to hold one.
uint64_t RisFirstBlock(const NodeDescription& drive);
std::vector<uint8_t> RisData(const NodeDescription& drive);
void ReadDriveBlocks(DeviceModel& self, ScsiExchange& x);

} // namespace sim::storage
