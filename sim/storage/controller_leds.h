// Drive identification LEDs of the simulated array controller, kept as
// drive state: the maintenance record that sense maintenance (17h, read)
// returns and set maintenance (16h, write) takes.
//
// Record (little-endian): 0 the identify duration as last set (tenths of a
// second + 1; 0: never set), 4 the time elapsed since it was set, in tenths
// (at most the duration), 264 the position of the extended identify map (0
// when the map is direct), 268 the record's length. The identify map holds
// one byte per drive position (non-zero: identifying): directly at 8 on
// controllers of at most 128 drives (a 512-byte record), else at 1024 in a
// record of 1024 + drive-count bytes. A drive identifies from the set until
// the duration has passed on the virtual clock; a duration of 1 (interval 0)
// stops it at once. A set whose data does not hold the map, or whose
// extended map position is not the controller's, is refused with ILLEGAL
// REQUEST / INVALID FIELD IN PARAMETER LIST.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

struct ControllerLedState {
    uint32_t duration = 0;
    uint64_t setAtMs = 0;
    std::vector<uint8_t> map; // by drive position; empty until first set
    uint32_t sets = 0;
};

// BMIC handlers (entered into ControllerModel::BmicTable()).
void SetMaintenance(ControllerModel& self, ScsiExchange& x);   // 16h
void SenseMaintenance(ControllerModel& self, ScsiExchange& x); // 17h

// Whether the drive at a position identifies at the time (between commands).
bool DriveIdentifying(ControllerModel& self, uint16_t position, uint64_t nowMs);

} // namespace sim::storage
