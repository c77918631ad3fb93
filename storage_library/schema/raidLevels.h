// RAID geometry of a logical drive: the RAID-level text of a configuration
// reply and how many drives of a stripe carry data.
#pragma once

#include "storage_library/core/device.h"

#include <cstdint>
#include <string>

namespace Schema {

// The level of a fault-tolerance code (configuration byte 12), the selector
// (byte 6) and the drive-count value (16-bit field at 14); empty for codes
// above 6 and for code 6 without selector 2.
std::string GetRaidLevelText(const uint8_t& faultTolerance, const uint8_t& selector, const uint16_t& driveCount);

// Data drives of n drives in g parity groups at the level; 0 for levels
// without a rule (RAID 1E, 4, 51, 61 and unknown texts).
int64_t DataDriveCountForRaid(uint16_t driveCount, std::string raidLevel, uint16_t groupCount);

// Whether n drives in g groups fit the level. Most levels write their data
// drive count whether or not the count fits; RAID 50 and 60 only when it
// does; RAID 1E and unknown levels never.
bool IsDriveCountValidForRaid(const std::string& raidLevel, uint16_t driveCount, uint16_t groupCount,
                              uint16_t& dataDriveCount);

// Fills what the caller left open from the logical drive: a drive count of
// 0 from its array's data-drive map, an empty level from ATTR_NAME_RAID, a
// group count of 0xFFFF from ATTR_NAME_PARITY_GROUP_COUNT (0 when absent).
void FillRaidGeometryDefaults(const Core::Device& logicalDrive, uint16_t& driveCount, std::string& raidLevel,
                              uint16_t& groupCount);

// DataDriveCountForRaid of the filled geometry.
int64_t GetDataDriveCount(const Core::Device& logicalDrive, uint16_t driveCount, std::string raidLevel,
                          uint16_t groupCount);
// The data-drive count IsDriveCountValidForRaid leaves for the filled
// geometry (starting at 0); the validity itself is not passed on.
uint16_t GetDataDriveCountChecked(const Core::Device& logicalDrive, uint16_t driveCount, std::string raidLevel,
                                  uint16_t groupCount);

} // namespace Schema
