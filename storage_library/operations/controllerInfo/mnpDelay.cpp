#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishMNPDelay(Core::DevicePtr, ReplyBytes, ReplyBytes)
{
    // Not built yet.
}

} // namespace Operations
