// The PCI location of an adapter (address field 15: ten hexadecimal digits,
// domain 4, bus 2, device 2, function 2) published as decimal attributes.
#pragma once

#include "storage_library/core/device.h"

#include <string>

namespace Operations {

// Publishes domain, bus, device and function, each unless it reads all F
// (not known). Answers false, publishing nothing, when the text is not ten
// characters long.
bool PublishPciLocation(Core::Device& device, const std::string& pciLocation);

} // namespace Operations
