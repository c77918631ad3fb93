#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishCacheAttributes(Core::DevicePtr, ReplyBytes, ReplyBytes, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

std::string ReadArrayControllerInfo::batteryStatusText(ReplyBytes)
{
    // Not built yet.
    return std::string();
}

} // namespace Operations
