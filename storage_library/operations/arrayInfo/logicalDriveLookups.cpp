/*
 * Thin helpers that turn an attribute's text into a number and find logical drives in the device
 * tree for the array and expand/rebuild reads. The numeric helpers pass getAttributeString through
 * the Common converters. The two lookups build attribute criteria and search downward, from the
 * given device or from the drive's controller.
 */
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

int attributeAsInt(const Core::AttributeSource& source, const std::string& name)
{
    return Common::toInt(source.getAttributeString(name));
}

long long attributeAsLongLong(const Core::AttributeSource& source, const std::string& name)
{
    return Common::toLongLong(source.getAttributeString(name));
}

unsigned short attributeAsUnsignedShort(const Core::AttributeSource& source, const std::string& name)
{
    return static_cast<unsigned short>(Common::toUnsignedShort(source.getAttributeString(name)));
}

Core::DeviceList findLogicalDrives(Core::DevicePtr start)
{
    return findDevicesByAttribute(start, Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE));
}

Core::DevicePtr findOtherLogicalDrive(Core::DevicePtr logicalDrive)
{
    // Without both signature attributes there is nothing to match on, so an empty pointer is
    // returned instead of searching with a missing value.
    if (!logicalDrive || !logicalDrive->hasAttribute(ATTR_NAME_SIGNATURE) ||
        !logicalDrive->hasAttribute(ATTR_NAME_SIGNATURE_OTHER)) {
        return Core::DevicePtr();
    }
    // The search is rooted at the owning controller, so the partner may sit under another array of
    // the same controller; a drive with no controller finds nothing.
    const Core::DevicePtr controller = findParentController(logicalDrive);
    if (!controller) {
        return Core::DevicePtr();
    }
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_LOGICAL_DRIVE));
    finder.addAttribute(
        Core::AttributePair(ATTR_NAME_SIGNATURE, logicalDrive->getAttributeString(ATTR_NAME_SIGNATURE_OTHER)));
    // Only the first match in downward order is returned; any further logical drives with the same
    // signature are ignored.
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

} // namespace Operations
