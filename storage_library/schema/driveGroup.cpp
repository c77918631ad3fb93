/*
 * Only the other device's type is checked, not self's; a device missing the number attribute on
 * either side never matches.
 */
#include "storage_library/schema/driveGroup.h"

#include "storage_library/core/attributeNames.h"

namespace Schema {

bool SameNumberedDevice(const Core::Device& self, const Core::Device& other, const char* type,
                        const char* numberName)
{
    return other.attributeEquals(ATTR_NAME_TYPE, type) && self.hasAttribute(numberName) &&
           other.hasAttribute(numberName) &&
           self.getAttributeString(numberName) == other.getAttributeString(numberName);
}

} // namespace Schema
