// The array controller's sideband, power and cache-memory senses: I2C and
// MCTP information (80h, target 10000h / 20000h), total board power (EDh),
// power mode (EEh, target 1 the current modes, target 3 the default mode)
// and the SSD caching memory of the cache senses (C1h, page selector 3 in
// the upper half of the target). The built-in controller answers with fixed
// values: I2C at address 50h, 400 kHz with clock stretching; MCTP endpoint 8
// on bus 3Ah; 11000 mW; performant mode, no warnings; two caching
// algorithms.
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

void SenseSideband(ControllerModel& self, ScsiExchange& x);
void TotalBoardPower(ControllerModel& self, ScsiExchange& x);
void PowerMode(ControllerModel& self, ScsiExchange& x);
void CacheSense(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
