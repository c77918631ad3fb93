// Small writers the controller attribute publishers share: a boolean
// attribute set to its TRUE or FALSE value, and a number published as
// decimal text.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/operations/constantValues.h"

#include <string>
#include <utility>

namespace Operations {

// Sets the attribute (also when a value is already there).
inline void setBoolean(Core::Device& device, const char* name, bool value, const char* whenTrue,
                       const char* whenFalse)
{
    device.setAttribute(Core::AttributePair(name, constantValue(value ? whenTrue : whenFalse)));
}

// Publishes the text unless it is empty.
inline void publishText(Core::Device& device, const char* name, const std::string& text)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, text));
}

inline void publishText(Core::Device& device, const char* name, std::string&& text)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(std::move(text))));
}

// A text of the vocabulary.
inline void publishText(Core::Device& device, const char* name, const char* text)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, constantValue(text)));
}

} // namespace Operations
