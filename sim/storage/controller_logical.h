// The array controller's logical-drive senses: Sense Logical Drive Status
// (BMIC 12h), Sense Logical Drive Configuration (BMIC 50h) and Sense
// Original Logical Drive Configuration (BMIC 55h), addressed by the
// logical-drive number (CDB byte 1 low byte, byte 9 high byte).
//
// Drive maps (one bit per BMIC drive index) are written in the layout the
// controller's limit asks for: up to 128 drives the 32-drive and 128-drive
// forms; above, an extended map behind the record's fixed part whose
// position a 16-bit field holds, the record growing by the maps and its
// length field saying so.
#pragma once

#include "sim/storage/controller_model.h"
#include "sim/storage/wire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::storage {

// Where one drive map lives in a record.
struct DriveMapPlace {
    size_t off32;
    size_t off128;
    size_t offExt;  // the 16-bit field that holds the extended map's position
};

// Bytes of an extended map for the limit: (limit + 7) / 8.
size_t ExtendedMapLength(uint16_t maxPhysicalDrives);
// Writes the drives into the record: the 32- and 128-drive forms for the
// indexes they hold and, when the limit is above 128, the extended map at
// extendedAt (its position stored at place.offExt).
void PutDriveMap(const wire::Bytes& record, const DriveMapPlace& place, uint16_t maxPhysicalDrives,
                 size_t extendedAt, const std::vector<uint16_t>& drives);

// 3584 bytes (more with extended maps): byte 0 the drive's status code (0
// OK), the failed-drive map (1 / 539 / 1004), the active-spare map (494 /
// 827 / 1008), 1020-1023 the length, and the progress fields of the
// controller's progress state (controller_progress.h). A number no logical
// drive has answers all zero.
void LogicalDriveStatus(ControllerModel& self, ScsiExchange& x);
// 1024 bytes (more with extended maps): 10-11 the number of data drives, 12
// and 82 the fault-tolerance code, 26 bit 0 roaming spares and bit 3 I/O
// bypass, the data map (46 / 98 / 250), the spare map (52 / 114 / 252), 57
// bit 1 an original configuration exists, 256-259 the length. A number no
// logical drive has answers all zero.
void LogicalDriveConfiguration(ControllerModel& self, ScsiExchange& x);
// The same record for the original configuration: its data drives, or all
// zero when the logical drive has none.
void OriginalLogicalDriveConfiguration(ControllerModel& self, ScsiExchange& x);
// Mirror drive pair information (BMIC 5Dh), 1536 bytes, 516-519 the length:
// one 16-bit entry per drive index at 2 x index. Members are taken in
// description order: RAID 1 and 10 mirror the first half onto the second
// (entry: the partner's index); RAID 1QTX and 10QTX hold n / 3 mirror sets,
// member i in set i mod (n / 3) (entry: the set); RAID 50 and 60 split the
// members into "parity_groups" equal runs (entry: the group). Other levels
// and unknown numbers answer all zero.
void MirrorDrivePairInfo(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
