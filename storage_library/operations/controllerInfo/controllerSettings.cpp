#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishControllerSettings(Core::DevicePtr, ReplyBytes, ReplyBytes, ReplyBytes, const std::string&, ReplyBytes, bool)
{
    // Not built yet.
}

} // namespace Operations
