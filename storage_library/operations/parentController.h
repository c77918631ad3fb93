// Searches up the tree, from a device itself through its parents, for the
// controller that commands to the device go through; and down the tree for
// devices by attribute.
#pragma once

#include "storage_library/core/device.h"

namespace Operations {

// The nearest array controller; else the nearest host bus adapter; else the
// nearest failed array controller; empty when there is none.
Core::DevicePtr findParentController(Core::DevicePtr device);
// The nearest array controller; else the nearest failed array controller.
Core::DevicePtr findParentArrayController(Core::DevicePtr device);

// Every present device, the start device first and then its descendants
// depth first, whose attribute equals the criterion's value.
Core::DeviceList findDevicesByAttribute(Core::DevicePtr start, const Core::AttributePair& criterion);
// The physical drives at or below the device.
Core::DeviceList findPhysicalDrives(Core::DevicePtr start);

} // namespace Operations
