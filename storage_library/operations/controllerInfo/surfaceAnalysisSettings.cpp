#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishSurfaceAnalysisSettings(Core::DevicePtr, ReplyBytes, ReplyBytes)
{
    // Not built yet.
}

} // namespace Operations
