#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishOFASupport(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishNVMeSupport(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

} // namespace Operations
