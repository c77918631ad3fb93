// Sets a text attribute on a device unless the text is empty.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/operations/constantValues.h"

#include <string>
#include <utility>

namespace Operations {

inline void setText(Core::Device& device, const char* name, const std::string& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(value)));
}

inline void setText(Core::Device& device, const char* name, std::string&& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(std::move(value))));
}

// A value of the vocabulary.
inline void setText(Core::Device& device, const char* name, const char* value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, constantValue(value)));
}

} // namespace Operations
