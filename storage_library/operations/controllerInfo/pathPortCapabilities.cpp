/*
 * Publishes a controller's connection capability flags: dual domain, multipath, zoning, connector
 * naming, right PHYs, port rate limits and boot connector. These come from feature page 5 sub-page
 * 1 when feature pages are available, else from fixed bits of the identify reply. A second method
 * reads connector mode flags from page 0x0E sub-page 5 only. Both methods return without writing
 * anything when given a null device.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

namespace Operations {

namespace {

using namespace ReplyFields;

// Maps the default port rate limit code from page byte 2. Codes 1 to 7 and any code above 12 give
// empty text.
const char* portRateLimitDefaultText(uint8_t code)
{
    switch (code) {
    case 0: return ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_NOT_SET;
    case 8: return ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_1G;
    case 9: return ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_3G;
    case 10: return ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_6G;
    case 11: return ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_12G;
    case 12: return ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_24G;
    default: return "";
    }
}

} // namespace

void ReadArrayControllerInfo::publishPathAndPortCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                                             ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    std::optional<bool> dualDomainSupported, dualDomainEnabled, multiPath, zoning, longConnectorNames, rightPhys,
        longBoxConnectorName;
    // Rate limit and boot connector start as false because only the feature page carries them, so
    // the identify path leaves both false.
    std::optional<bool> rateLimit = false;
    std::optional<bool> bootConnector = false;
    const FeaturePage page(featurePages, hasFeaturePages, 5, 1);
    if (hasFeaturePages) {
        dualDomainSupported = page.bit(0, 0);
        // On the page path, dual-domain enabled and multipath both copy the supported bit; only
        // the identify path reads them from their own bits.
        dualDomainEnabled = dualDomainSupported;
        multiPath = dualDomainSupported;
        zoning = page.bit(0, 1);
        longConnectorNames = page.bit(0, 3);
        rightPhys = page.bit(0, 4);
        longBoxConnectorName = page.bit(1, 0);
        rateLimit = page.bit(1, 1);
        bootConnector = page.bit(1, 4);
    } else {
        dualDomainSupported = byteBit(identify, 119, 6);
        dualDomainEnabled = byteBit(identify, 119, 7);
        multiPath = wordBit(identify, 184, 17);
        zoning = wordBit(identify, 184, 19);
        longConnectorNames = extended2Flag(identify, 15);
        rightPhys = extended2Flag(identify, 4);
        longBoxConnectorName = extended2Flag(identify, 25);
    }
    setFlag(device, ATTR_NAME_DUAL_DOMAIN_SUPPORTED, dualDomainSupported);
    setFlag(device, ATTR_NAME_DUAL_DOMAIN_ENABLED, dualDomainEnabled);
    setFlag(device, ATTR_NAME_MULTI_PATH_SUPPORTED, multiPath);
    setFlag(device, ATTR_NAME_ZONING_ENABLED, zoning);
    setFlag(device, ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, longConnectorNames);
    setFlag(device, ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED, rightPhys);
    setFlag(device, ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, longBoxConnectorName);
    setFlag(device, ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, rateLimit);
    // This is reached only on the page path, since rateLimit can become true only there. Bytes 2
    // and 3 are each written only when the page carries them.
    if (rateLimit.value_or(false)) {
        if (const std::optional<uint8_t> code = page.byte(2)) {
            setText(device, ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT, portRateLimitDefaultText(*code));
        }
        if (const std::optional<uint8_t> bitmap = page.byte(3)) {
            // The raw byte from page byte 3 is published as a number, with no mapping.
            setNumber(device, ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_BITMAP, std::optional<unsigned int>(*bitmap));
        }
    }
    setFlag(device, ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, bootConnector);
}

void ReadArrayControllerInfo::publishConnectorModeCapabilities(Core::DevicePtr controller, ReplyBytes,
                                                               ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    // The identify reply is ignored; only this page supplies the two connector mode flags.
    const FeaturePage page(featurePages, hasFeaturePages, 0x0E, 5);
    setFlag(*controller, ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED, page.bit(0, 0));
    setFlag(*controller, ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED, page.bit(0, 1));
}

} // namespace Operations
