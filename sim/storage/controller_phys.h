// SAS phys of the devices behind the simulated array controller, as the
// identify-physical-drive record (15h) describes them: per phy the type and
// drive index of the attached device (type FFh: nothing attached) and its
// negotiated, physical and maximum link rate codes.
//
// An expander's phys lead, in order, to the other devices of its box (drives,
// tapes and SEPs); its remaining phys have nothing attached. A drive's first
// phy leads to the expander of its box, or to the controller itself (type 0,
// index 0) when its box has none; a second phy has nothing attached. Link
// rates: 12 Gb/s (code Bh) on SAS links, 6 Gb/s (Ah) where a SATA drive sits.
#pragma once

#include "sim/storage/controller_model.h"

#include <cstdint>

#include "sim/storage/wire.h"

namespace sim::storage {

// Fills the per-phy tables of the identify record of the device at the
// index; phyCount is the phy count the record gives.
void FillIdentifyPhys(const ControllerModel::DriveAtIndex& device, uint16_t phyCount, const wire::Bytes& record);

} // namespace sim::storage
