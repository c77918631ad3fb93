#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishFirmwareVersion(Core::DevicePtr, const std::string&, ReplyBytes)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishSubsystemInformation(Core::DevicePtr, ReplyBytes)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishMinimumStripSizes(Core::DevicePtr, ReplyBytes)
{
    // Not built yet.
}

} // namespace Operations
