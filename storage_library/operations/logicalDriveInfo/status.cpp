#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

namespace Operations {

void ReadLogicalDriveInfo::publishStatusAttributes(Schema::LogicalDrive&, ReplyBytes)
{
    // Not built yet.
}

void ReadLogicalDriveInfo::publishSpareStatusAttributes(Schema::LogicalDrive&, ReplyBytes)
{
    // Not built yet.
}

void ReadLogicalDriveInfo::markRebuildingDrives(Core::DevicePtr, uint16_t, const DriveMap&)
{
    // Not built yet.
}

} // namespace Operations
