#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishDisabledConfigStatus(Core::DevicePtr, ReplyBytes)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishAbnormalLogicalDriveState(Core::DevicePtr, ReplyBytes, uint32_t)
{
    // Not built yet.
}

bool ReadArrayControllerInfo::checkLogicalDriveRaidLevels(Core::DevicePtr, uint32_t)
{
    // Not built yet.
    return true;
}

void ReadArrayControllerInfo::publishDeviceCounts(Core::DevicePtr)
{
    // Not built yet.
}

} // namespace Operations
