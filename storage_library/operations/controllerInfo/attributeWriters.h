// Small writers the controller attribute publishers share: a boolean
// attribute set to its TRUE or FALSE value, and a number published as
// decimal text.
#pragma once

#include "storage_library/core/device.h"

#include <string>

namespace Operations {

// Sets the attribute (also when a value is already there).
inline void setBoolean(Core::Device& device, const char* name, bool value, const char* whenTrue,
                       const char* whenFalse)
{
    device.setAttribute(Core::AttributePair(name, value ? whenTrue : whenFalse));
}

// Publishes the text unless it is empty.
inline void publishText(Core::Device& device, const char* name, const std::string& text)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, text));
}

} // namespace Operations
