// Temperature sensors of the simulated array controller, answered by sense
// sensor info (78h, read, 1516 bytes): 0 the entry count, entries of 47
// bytes from 12 (at most 32). An entry (little-endian): 4 the current
// reading, 10 the location code (0 inlet ambient, 1 ASIC, 2 top, 3 bottom,
// 4 front, 5 back, 6 cache, 7 capacitor), 13 a non-zero word when the
// reading stands for the board's own temperature, 15 the highest reading
// since power-on. Every controller starts with the default table; tests
// change it between commands.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

struct ControllerSensor {
    uint8_t location = 0;
    uint32_t current = 0;
    uint32_t highest = 0;
    uint16_t valid = 1;
};

// Inlet ambient, ASIC, cache module and capacitor.
std::vector<ControllerSensor> DefaultControllerSensors();

// BMIC handler (entered into ControllerModel::BmicTable()).
void SenseSensorInfo(ControllerModel& self, ScsiExchange& x); // 78h

} // namespace sim::storage
