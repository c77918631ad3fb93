// The array controller's answers about the external controllers behind it
// (the controllers of external storage boxes): their identify physical drive
// record (BMIC 15h) by the index the physical list gives them (LUN byte 0).
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

// Answers BMIC 15h when the index names an external controller; false
// (nothing answered) otherwise.
bool IdentifyExternalController(ControllerModel& self, ScsiExchange& x, uint16_t index);

} // namespace sim::storage
