#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

namespace Operations {

void ReadLogicalDriveInfo::publishSurfaceAnalysisAttributes(Schema::LogicalDrive&, ReplyBytes)
{
    // Not built yet.
}

} // namespace Operations
