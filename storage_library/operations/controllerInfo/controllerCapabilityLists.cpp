#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace Operations {

Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::capabilityImpl(Core::DevicePtr device)
{
    // Not built yet.
    return Core::DeviceOperation::capabilityImpl(device);
}

Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::buildRaidCapability(Core::DevicePtr)
{
    // Not built yet.
    return Common::shared_ptr<Core::Capability>();
}

} // namespace Operations
