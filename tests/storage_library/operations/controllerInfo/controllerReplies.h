// Crafted controller replies for the controller attribute publishers: a
// zero-filled identify-controller record with its extended gates, a
// sense-feature-pages reply assembled page by page, and an array controller
// device to publish on.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace controller_replies {

using Bytes = std::vector<unsigned char>;

// What attribute() answers for a missing attribute.
inline constexpr const char* kAbsent = "<absent>";

inline void put16(Bytes& bytes, std::size_t offset, uint32_t value)
{
    bytes.at(offset) = static_cast<unsigned char>(value);
    bytes.at(offset + 1) = static_cast<unsigned char>(value >> 8);
}

inline void put32(Bytes& bytes, std::size_t offset, uint32_t value)
{
    put16(bytes, offset, value & 0xFFFF);
    put16(bytes, offset + 2, value >> 16);
}

// An identify-controller record; extendedLength 0 leaves the extended bit clear.
inline Bytes identify(uint32_t extendedLength = 0)
{
    Bytes bytes(1024, 0);
    if (extendedLength != 0) {
        put32(bytes, 184, 0x00100000);
        put32(bytes, 240, extendedLength);
    }
    return bytes;
}

inline void putText(Bytes& bytes, std::size_t offset, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(text[i]);
    }
}

inline void orWord32(Bytes& bytes, std::size_t offset, uint32_t bits)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes.at(offset + i);
    }
    put32(bytes, offset, value | bits);
}

struct Page {
    uint8_t page;
    uint8_t subPage;
    Bytes data;
    // The declared data length; the size of the data when not given.
    int declaredLength = -1;
};

// A sense-feature-pages reply of 512 bytes holding the pages in order.
inline Bytes featurePages(std::initializer_list<Page> pages)
{
    Bytes bytes(512, 0);
    std::size_t at = 4;
    for (const Page& page : pages) {
        bytes.at(at) = page.page;
        bytes.at(at + 1) = page.subPage;
        put16(bytes, at + 2, page.declaredLength >= 0 ? static_cast<uint32_t>(page.declaredLength)
                                                      : static_cast<uint32_t>(page.data.size()));
        for (std::size_t i = 0; i < page.data.size(); ++i) {
            bytes.at(at + 4 + i) = page.data[i];
        }
        at += 4 + page.data.size();
    }
    put16(bytes, 2, static_cast<uint32_t>(at));
    return bytes;
}

inline Core::DevicePtr newController(const std::string& address = "address", uint16_t maxLogicalDrives = 32,
                                     uint16_t maxPhysicalDrives = 128)
{
    return Core::DevicePtr(new Schema::ArrayController(address, 0, maxLogicalDrives, maxPhysicalDrives, "PCI-0"));
}

inline Schema::ArrayController& asController(const Core::DevicePtr& device)
{
    return dynamic_cast<Schema::ArrayController&>(*device);
}

// The attribute's text, or kAbsent.
inline std::string attribute(const Core::DevicePtr& device, const char* name)
{
    return device->hasAttribute(name) ? device->getAttributeString(name) : std::string(kAbsent);
}

inline std::string attribute(const Core::DevicePtr& device, const std::string& name)
{
    return attribute(device, name.c_str());
}

// The value of a boolean attribute: "ATTR_NAME_X" -> "ATTR_VALUE_X_TRUE" / "_FALSE".
inline std::string flag(const std::string& name, bool value)
{
    return "ATTR_VALUE_" + name.substr(10) + (value ? "_TRUE" : "_FALSE");
}

// The texts of the named attributes (kAbsent for missing ones).
inline std::map<std::string, std::string> attributes(const Core::DevicePtr& device,
                                                     std::initializer_list<const char*> names)
{
    std::map<std::string, std::string> found;
    for (const char* name : names) {
        found[name] = attribute(device, name);
    }
    return found;
}

} // namespace controller_replies
