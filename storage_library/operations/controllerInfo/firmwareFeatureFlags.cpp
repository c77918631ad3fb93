#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishNoBatteryWriteCacheCapability(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishSchedulerCapabilities(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishSmrCapability(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishFirmwareFeatureFlags(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishRequeryCapability(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

} // namespace Operations
