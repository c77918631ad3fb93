// The array controller's device management (BMIC 9Ah, data out, 8 bytes,
// little-endian): the action (1: query a device again) and the device
// number, 0xFFFFFFFF for the controller's own requery. A device number that
// names no device behind the controller, another action or a short record is
// refused with ILLEGAL REQUEST / INVALID FIELD IN PARAMETER LIST
// (05h/26h/00h). The controller's answers always reflect its devices'
// current state, so a requery changes nothing else here.
#pragma once

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

// BMIC handler (entered into ControllerModel::BmicTable()).
void PerformDeviceManagement(ControllerModel& self, ScsiExchange& x); // 9Ah

} // namespace sim::storage
