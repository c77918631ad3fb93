// The drive the deferred-update tests build images for: the simulated
// controller's SAS drive 0 (TOVRIN600SAS, revision ZVS4) as discovery describes
// it.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"

#include <string>

namespace deferred_update_test {

inline void SetText(const Core::DevicePtr& device, const char* name, const std::string& value)
{
    device->setAttribute(Core::AttributePair(name, Core::AttributeValue(value)));
}

inline void DescribeSasDrive(const Core::DevicePtr& drive)
{
    SetText(drive, ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SAS);
    SetText(drive, ATTR_NAME_INTERFACE, "ATTR_VALUE_INTERFACE_SAS");
    SetText(drive, ATTR_NAME_DRIVE_MODEL, "VELA    TOVRIN600SAS");
    SetText(drive, ATTR_NAME_FIRMWARE_REVISION, "ZVS4");
    SetText(drive, ATTR_NAME_SERIAL_NUMBER, "SN0001");
}

} // namespace deferred_update_test
