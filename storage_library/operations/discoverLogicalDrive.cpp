/*
 * Publishes the LogicalDrive children of an array. Normally they come from the list already stored
 * on the array. When the re-enumeration context names this array's unique id as its source, they
 * are rebuilt from the array's logical-drive map instead. In that case each address is looked up
 * through the SCSI address of the array controller above. The filter keeps the operation off
 * controllers in online firmware activation.
 */
#include "storage_library/operations/discoverLogicalDrive.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"

namespace Operations {

DiscoverLogicalDrive::DiscoverLogicalDrive()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverLogicalDrive::nameImpl() const
{
    return OPERATION_DISCOVER_LOGICAL_DRIVES;
}

Common::shared_ptr<Core::Filter> DiscoverLogicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus(false));
}

Core::OperationReturn DiscoverLogicalDrive::visit(Schema::Array& array)
{
    const Common::shared_ptr<Core::ReenumerateContext> context = getContext();
    // True only when a context exists, carries the source-device argument, and that argument
    // equals this array's unique id.
    const bool startedHere = context && context->hasArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID) &&
                             context->getArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID) ==
                                 array.getAttributeString(ATTR_NAME_UNIQUE_ID);
    if (!startedHere) {
        const Schema::Array::LogicalDriveList& list = array.GetLogicalDriveList();
        for (auto it = list.begin(); it != list.end(); ++it) {
            publishDevice(array, Core::DevicePtr(new Schema::LogicalDrive(it->number, it->address)));
        }
        return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    }

    const Core::DevicePtr controller =
        array.HasParent() ? findParentArrayController(array.GetParent()) : Core::DevicePtr();
    auto* scsi = dynamic_cast<ConcreteSCSIDevice*>(controller.get());
    // With no array controller above, or one that is not a SCSI device, nothing is published, but
    // the result is still success.
    if (scsi == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    }
    Core::SysMod::LogicalDeviceMap addresses(scsi->getAddress());
    const LogicalDriveMap& map = array.GetLogicalDriveMap();
    // firstSet gives a negative value once no bit is left. The 0xFFFF bound keeps the cast to
    // uint16_t lossless, and each search resumes just past the last number found.
    for (int64_t n = map.firstSet(); n >= 0 && n <= 0xFFFF; n = map.firstSet(static_cast<uint64_t>(n) + 1)) {
        const uint16_t number = static_cast<uint16_t>(n);
        publishDevice(array, Core::DevicePtr(new Schema::LogicalDrive(number, addresses.find(number)->second)));
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
