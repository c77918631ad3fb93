/*
 * Finds controllers by walking from a device up through its parents, and finds devices below a
 * start by attribute through DeviceFinder. findNearestOfTypes tries its types in list order, each
 * with its own full walk up from the device. A type earlier in the list therefore wins over a
 * nearer device of a later type, e.g. a distant array controller beats a host bus adapter directly
 * above. A null start to the downward searches gives an empty list.
 */
#include "storage_library/operations/parentController.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceFinder.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace Operations {

namespace {

// The first type of the list for which the walk up finds a device.
Core::DevicePtr findNearestOfTypes(const Core::DevicePtr& device, std::initializer_list<const char*> types)
{
    // What a finder with the one criterion type = the type answers with
    // findFirst(DIRECTION_UP): the walk stops at the first device not
    // present.
    static const std::string typeName(ATTR_NAME_TYPE);
    for (const char* type : types) {
        const std::string_view wanted(type);
        // A null device or a device not present ends the walk for this type only; the next type
        // restarts from the original device.
        for (Core::DevicePtr at = device; at && at->IsPresent();) {
            const Core::AttributeMap& attributes = at->attributes();
            const Core::AttributeMap::const_iterator found = attributes.lookup(typeName);
            // A device without a TYPE attribute is passed over, not a stop, and the walk goes on
            // to its parent.
            if (found != attributes.end() && found->second.equals(wanted)) {
                return at;
            }
            if (!at->HasParent()) {
                break;
            }
            at = at->GetParent();
        }
    }
    // Empty when no type matched on any walk, including when the device itself is null or not
    // present.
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
