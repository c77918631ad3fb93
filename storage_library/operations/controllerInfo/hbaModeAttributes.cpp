#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishHbaModeAttributes(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

} // namespace Operations
