#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishSoftwareRaidFlag(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishRaidFeatureSupport(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

} // namespace Operations
