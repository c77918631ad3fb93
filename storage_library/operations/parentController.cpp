#include "storage_library/operations/parentController.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"

#include <initializer_list>

namespace Operations {

namespace {

// The first type of the list for which the walk up finds a device.
Core::DevicePtr findNearestOfTypes(const Core::DevicePtr& device, std::initializer_list<const char*> types)
{
    if (!device) {
        return Core::DevicePtr();
    }
    Core::DeviceFinder finder(device);
    for (const char* type : types) {
        finder.addAttribute(Core::AttributePair(ATTR_NAME_TYPE, type));
        Core::DevicePtr found = finder.findFirst(Core::DeviceFinder::DIRECTION_UP);
        if (found) {
            return found;
        }
    }
    return Core::DevicePtr();
}

} // namespace

Core::DevicePtr findParentController(Core::DevicePtr device)
{
    return findNearestOfTypes(device, {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ATTR_VALUE_TYPE_HBA,
                                       ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER});
}

Core::DevicePtr findParentArrayController(Core::DevicePtr device)
{
    return findNearestOfTypes(device, {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER});
}

Core::DeviceList findDevicesByAttribute(Core::DevicePtr start, const Core::AttributePair& criterion)
{
    Core::DeviceList found;
    if (!start) {
        return found;
    }
    Core::DeviceFinder finder(start);
    finder.addAttribute(criterion);
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

Core::DeviceList findPhysicalDrives(Core::DevicePtr start)
{
    return findDevicesByAttribute(start, Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
}

} // namespace Operations
