#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishPathAndPortCapabilities(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishConnectorModeCapabilities(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

} // namespace Operations
