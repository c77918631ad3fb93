// Searches up the tree, from a device itself through its parents, for the
// controller that commands to the device go through.
#pragma once

#include "storage_library/core/device.h"

namespace Operations {

// The nearest array controller; else the nearest host bus adapter; else the
// nearest failed array controller; empty when there is none.
Core::DevicePtr findParentController(Core::DevicePtr device);
// The nearest array controller; else the nearest failed array controller.
Core::DevicePtr findParentArrayController(Core::DevicePtr device);

} // namespace Operations
