#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

void ReadArrayControllerInfo::publishBackupPowerStatus(Core::DevicePtr, ReplyBytes)
{
    // Not built yet.
}

} // namespace Operations
