// The product id under which enclosure processors are told apart.
#pragma once

#include "storage_library/core/device.h"

#include <string>

namespace Operations {

// The device's ATTR_NAME_PRODUCT_ID as it publishes it (the 16-character
// INQUIRY product identification, blank-padded).
std::string normalizedEnclosureProductId(Core::DevicePtr device);

} // namespace Operations
