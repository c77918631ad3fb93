/*
 * Creates the device for one partition, storing its number, start offset, size, name, mount point
 * and dynamic-disk flag only as attributes, so the class keeps no fields of its own. Equality
 * rests on the partition number attribute alone, through SameNumberedDevice. The unique id
 * prefixes that number with the id of the first storage volume found from the parent, when one
 * exists.
 */
#include "storage_library/schema/diskExtent.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/schema/driveGroup.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

DiskExtent::DiskExtent(const uint32_t& number, const uint64_t& start, const uint64_t& length,
                       const std::string& mountPoint, const std::string& name, bool dynamicDisk)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_DISK_EXTENT));
    setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_NUMBER, Common::toString(number)));
    setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_OFFSET, Common::toString(static_cast<unsigned long long>(start))));
    setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_SIZE, Common::toString(static_cast<unsigned long long>(length))));
    setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_NAME, name));
    setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_MOUNT_POINT, mountPoint));
    setAttribute(Core::AttributePair(ATTR_NAME_DISK_EXTENT_WINDOWS_DYNAMIC_DISK,
                                     dynamicDisk ? ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_TRUE
                                                 : ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_FALSE));
}

// Beyond its bases the class has no fields to copy; the operation registry base is
// default-constructed.
DiskExtent::DiskExtent(const DiskExtent& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, DiskExtent>(other),
      DeviceOperationRegistry<DiskExtent>()
{
}

DiskExtent::~DiskExtent() = default;

bool DiskExtent::Equals(const Core::Device& other) const
{
    return SameNumberedDevice(*this, other, ATTR_VALUE_TYPE_DISK_EXTENT, ATTR_NAME_DISK_EXTENT_NUMBER);
}

std::string DiskExtent::GetUniqueIdImpl() const
{
    // A disk extent without a storage volume above it (never made by the
    // discovery) is known by its number alone.
    std::string volumeId;
    // Without a parent, or when no storage volume is found from it, volumeId stays empty and the
    // id begins with ",DE:". Example: volume id V and partition number 2 give "V,DE:2".
    if (HasParent()) {
        Core::DeviceFinder finder(GetParent());
        finder.addAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_VOLUME));
        const Core::DevicePtr volume = finder.findFirst(1);
        if (volume) volumeId = volume->GetUniqueId();
    }
    return volumeId + ",DE:" + getAttributeString(ATTR_NAME_DISK_EXTENT_NUMBER);
}

Core::OperationReturn DiskExtent::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorDiskExtent>(visitor, *this);
}

} // namespace Schema
