/*
 * Lists the partitions of a storage volume's disk, as the operating system's probe reports them,
 * and adds one DiskExtent under the volume for each, with its partition and type GUIDs. The filter
 * keeps the operation off a volume whose nearest array controller above it reports online firmware
 * activation. The visit itself sends no controller command.
 */
#include "storage_library/operations/discoverDiskExtent.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/schema/diskExtent.h"
#include "storage_library/sysmod/diskProbes.h"

namespace Operations {

namespace {

class DiscoverDiskExtentFilter : public Core::Filter {
private:
    // Walks up from the volume to the first array-controller ancestor and checks only that
    // controller's activation status. With no such ancestor, a default FilterReturn is answered,
    // so the volume stays available.
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override
    {
        // Array controllers only: a failed controller or a host bus adapter
        // above the volume does not keep it away.
        Core::DeviceFinder finder(device);
        finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        const Core::DevicePtr controller = finder.findFirst(Core::DeviceFinder::DIRECTION_UP);
        if (!controller) {
            return Core::FilterReturn();
        }
        FilterOFAStatus ofa(false);
        return ofa.filter(controller);
    }
};

} // namespace

DiscoverDiskExtent::DiscoverDiskExtent()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverDiskExtent::nameImpl() const
{
    return OPERATION_DISCOVER_DISK_EXTENTS;
}

Common::shared_ptr<Core::Filter> DiscoverDiskExtent::pFilterImpl() const
{
    return sharedFilter<DiscoverDiskExtentFilter>();
}

Core::OperationReturn DiscoverDiskExtent::visit(Schema::StorageVolume& volume)
{
    // An empty record list adds nothing, and the visit still answers success; the volume's address
    // is all the probe is given.
    const Common::list<Core::SysMod::DiskExtentRecord> records = Core::SysMod::GetVolumeDiskExtents(volume.getAddress());
    for (Common::list<Core::SysMod::DiskExtentRecord>::const_iterator it = records.begin(); it != records.end(); ++it) {
        Core::DevicePtr extent(new Schema::DiskExtent(it->partitionNumber, it->startSector, it->sectorCount,
                                                      it->mountPoints, it->name, it->dynamic));
        extent->setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_GUID, it->partitionId));
        extent->setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_TYPE_GUID, it->partitionType));
        volume.AddDevice(extent);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
