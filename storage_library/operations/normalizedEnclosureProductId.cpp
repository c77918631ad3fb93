#include "storage_library/operations/normalizedEnclosureProductId.h"

#include "storage_library/core/attributeNames.h"

namespace Operations {

std::string normalizedEnclosureProductId(Core::DevicePtr device)
{
    // Families of enclosures that publish several ids are not mapped onto
    // their canonical key yet: every id stands for itself.
    return device->getAttributeString(ATTR_NAME_PRODUCT_ID);
}

} // namespace Operations
