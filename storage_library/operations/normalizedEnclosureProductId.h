// The product key under which enclosures and enclosure processors are told
// apart: the marketing names, the component-version reads and the SEP flash
// tables look products up by it.
#pragma once

#include "storage_library/core/device.h"

#include <string>

namespace Operations {

// Empty when the device has no ATTR_NAME_PRODUCT_ID; otherwise its product
// id, except that a member of a product family gives the family's key, and
// an id in the generic "IE "/"EE " form gives the internal or external
// enclosure processor's key when the device sits below a controller of the
// family that reports that form. Callers are serialised by one process-wide
// mutex.
std::string normalizedEnclosureProductId(Core::DevicePtr device);

} // namespace Operations
