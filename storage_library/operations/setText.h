// Sets a text attribute on a device unless the text is empty.
#pragma once

#include "storage_library/core/device.h"

#include <string>

namespace Operations {

inline void setText(Core::Device& device, const char* name, const std::string& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(value)));
}

} // namespace Operations
