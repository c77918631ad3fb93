// Attributes the adapter discoveries publish alike: a text unless it is
// empty, and the PCI location (address field 15: ten hexadecimal digits,
// domain 4, bus 2, device 2, function 2) as decimal attributes.
#pragma once

#include "storage_library/core/device.h"

#include <string>

namespace Operations {

// Stores the attribute unless the text is empty.
void PublishIfNotEmpty(Core::Device& device, const char* name, const std::string& value);
void PublishIfNotEmpty(Core::Device& device, const char* name, std::string&& value);
// A value of the vocabulary.
void PublishIfNotEmpty(Core::Device& device, const char* name, const char* value);

// Publishes domain, bus, device and function, each unless it reads all F
// (not known). Answers false, publishing nothing, when the text is not ten
// characters long.
bool PublishPciLocation(Core::Device& device, const std::string& pciLocation);

} // namespace Operations
