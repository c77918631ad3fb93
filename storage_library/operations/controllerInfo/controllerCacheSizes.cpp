#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishSplitCacheAttributes(Core::DevicePtr, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishCacheSizes(Core::DevicePtr, ReplyBytes, ReplyBytes, ReplyBytes, bool, bool)
{
    // Not built yet.
}

void ReadArrayControllerInfo::publishCacheRatio(Core::DevicePtr, ReplyBytes, ReplyBytes)
{
    // Not built yet.
}

} // namespace Operations
