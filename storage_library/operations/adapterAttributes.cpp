/*
 * Helpers that store adapter attributes only when they have content. PublishPciLocation cuts a
 * ten-character hexadecimal location into four fixed slices and publishes each as a separate
 * attribute.
 */
#include "storage_library/operations/adapterAttributes.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"

#include <utility>

namespace Operations {

void PublishIfNotEmpty(Core::Device& device, const char* name, const std::string& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

void PublishIfNotEmpty(Core::Device& device, const char* name, std::string&& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(std::move(value))));
}

void PublishIfNotEmpty(Core::Device& device, const char* name, const char* value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, constantValue(value)));
}

bool PublishPciLocation(Core::Device& device, const std::string& pciLocation)
{
    // Any other length publishes nothing, not even the parts that would have been readable.
    if (pciLocation.size() != 10) return false;
    static const struct {
        const char* name;
        std::size_t offset;
        std::size_t length;
    } kParts[] = {
        {ATTR_NAME_PCI_DOMAIN, 0, 4},
        {ATTR_NAME_PCI_BUS, 4, 2},
        {ATTR_NAME_PCI_DEVICE, 6, 2},
        {ATTR_NAME_PCI_FUNCTION, 8, 2},
    };
    for (const auto& part : kParts) {
        const std::string text = pciLocation.substr(part.offset, part.length);
        // A slice of all F is skipped, e.g. "FFFF" for the domain, so that attribute is left as it
        // was.
        if (text == std::string(part.length, 'F')) continue;
        uint32_t value = 0;
        (void)Common::parseHexU32(text, value);
        // For "0000031A00" this publishes domain 0, bus 3, device 26 and function 0.
        PublishIfNotEmpty(device, part.name, Common::toString(value));
    }
    return true;
}

} // namespace Operations
