// Publishing on a drive and reading its controller's attributes, for the
// drive information reads. A controller that was not found reads as having
// no attributes.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Operations {

inline bool controllerAttributeTrue(const Core::DevicePtr& controller, const std::string& name)
{
    return controller && controller->isAttributeTrue(name);
}

inline bool controllerAttributeEquals(const Core::DevicePtr& controller, const std::string& name,
                                      const std::string& text)
{
    return controller && controller->hasAttribute(name) && controller->getAttributeString(name) == text;
}

// The same for names and texts of the vocabulary, which are not copied.
inline bool controllerAttributeTrue(const Core::DevicePtr& controller, const char* name)
{
    return controller && controller->isAttributeTrue(constantText(name));
}

inline bool controllerAttributeEquals(const Core::DevicePtr& controller, const char* name, const char* text)
{
    std::string_view value;
    std::string spare;
    return controller && controller->readAttributeText(constantText(name), value, spare) && value == text;
}

inline std::string controllerAttributeText(const Core::DevicePtr& controller, const std::string& name)
{
    return controller ? controller->getAttributeString(name) : std::string();
}

// The big-endian 16-bit word at the offset of a page the caller holds whole.
inline uint16_t bigEndianWord(const unsigned char* bytes, std::size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Stored unless its text is empty.
inline void publishAttribute(Core::AttributeSubscriber& device, const std::string& name,
                             const Core::AttributeValue& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

// The same for a name of the vocabulary, which becomes the stored name
// without an intermediate copy.
inline void publishAttribute(Core::AttributeSubscriber& device, const char* name, const Core::AttributeValue& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

// The attribute's _TRUE or _FALSE value.
inline void publishBoolean(Core::AttributeSubscriber& device, const char* name, bool value)
{
    publishAttribute(device, name, booleanAttributeValue(name, value));
}

} // namespace Operations
