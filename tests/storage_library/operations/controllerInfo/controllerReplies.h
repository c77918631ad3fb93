// Crafted controller replies for the controller information publishers: an
// identify-controller reply, sense-feature-pages replies built page by page,
// and an array controller device to publish on.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace controllerInfoTest {

using Bytes = std::vector<unsigned char>;

inline void putLe(Bytes& bytes, std::size_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline void putText(Bytes& bytes, std::size_t offset, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(text[i]);
    }
}

// A 1024-byte identify reply; extended (bit 20 of 184) with the given
// extended length when one is given.
inline Bytes identifyReply(std::optional<uint32_t> extendedLength = std::nullopt)
{
    Bytes bytes(1024, 0);
    if (extendedLength) {
        putLe(bytes, 184, 0x100000, 4);
        putLe(bytes, 240, *extendedLength, 4);
    }
    return bytes;
}

struct Page {
    // The declared data length is the data's own size unless given.
    Page(uint8_t p, uint8_t s, Bytes d, std::optional<uint16_t> l = std::nullopt)
        : page(p), subPage(s), data(std::move(d)), length(l)
    {
    }
    uint8_t page;
    uint8_t subPage;
    Bytes data;
    std::optional<uint16_t> length;
};

// A 512-byte sense-feature-pages reply holding the pages in order.
inline Bytes featurePages(std::initializer_list<Page> pages)
{
    Bytes bytes(512, 0);
    std::size_t at = 4;
    for (const Page& p : pages) {
        bytes.at(at) = p.page;
        bytes.at(at + 1) = p.subPage;
        putLe(bytes, at + 2, p.length.value_or(static_cast<uint16_t>(p.data.size())), 2);
        for (std::size_t i = 0; i < p.data.size(); ++i) {
            bytes.at(at + 4 + i) = p.data[i];
        }
        at += 4 + p.data.size();
    }
    putLe(bytes, 2, at, 2);
    return bytes;
}

inline Core::DevicePtr newController(uint16_t maxLogical = 32, uint16_t maxPhysical = 128)
{
    return Core::DevicePtr(new Schema::ArrayController("address", 0, maxLogical, maxPhysical, "C"));
}

// The attribute's text, or "-" when the controller does not have it.
inline std::string attribute(const Core::DevicePtr& device, const std::string& name)
{
    return device->hasAttribute(name) ? device->getAttributeString(name) : "-";
}

inline std::string flag(const std::string& name, bool value)
{
    return "ATTR_VALUE_" + name.substr(10) + (value ? "_TRUE" : "_FALSE");
}

} // namespace controllerInfoTest
