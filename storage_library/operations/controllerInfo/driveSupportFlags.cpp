/*
 * Publishes drive-related support flags for a controller, taking them from feature page 6 subpage
 * 1 when pages exist and from the identify reply otherwise. Two flags come only from the page, yet
 * both are published on every path.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

namespace Operations {

void ReadArrayControllerInfo::publishDriveSupportFlags(Core::DevicePtr controller, ReplyBytes identify,
                                                       ReplyBytes featurePages, bool hasFeaturePages)
{
    using namespace ReplyFields;
    // A null controller publishes nothing.
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    // Drive and carrier authentication is offered to one maker's controllers only.
    const bool ourMaker = device.attributeEquals(ATTR_NAME_CONTROLLER_OEM_ID, ATTR_VALUE_CONTROLLER_OEM_ID_ZVE);
    // These two start as false, so the identify path and a missing page both pass them on as
    // false.
    std::optional<bool> flagBit14 = false;
    std::optional<bool> writeCachePolicy = false;
    if (hasFeaturePages) {
        const FeaturePage page(featurePages, hasFeaturePages, 6, 1);
        // When the page is absent, none of the five flags in this block is written.
        if (page.present()) {
            setFlag(device, ATTR_NAME_NCQ_SUPPORTED, page.bit(0, 0));
            setFlag(device, ATTR_NAME_GASGAUGE_SUPPORTED, page.bit(0, 1));
            setFlag(device, ATTR_NAME_HBA_MODE_LED_SUPPORT, page.bit(1, 0));
            setFlag(device, ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, allOf({page.bit(2, 0), ourMaker}));
            setFlag(device, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, page.bit(0, 3));
            flagBit14 = page.bit(1, 2);
            writeCachePolicy = page.bit(1, 3);
        }
    } else {
        setFlag(device, ATTR_NAME_NCQ_SUPPORTED, wordBit(identify, 184, 9));
        setFlag(device, ATTR_NAME_GASGAUGE_SUPPORTED, extendedFlag(identify, 12));
        setFlag(device, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, extendedFlag(identify, 9));
        setFlag(device, ATTR_NAME_HBA_MODE_LED_SUPPORT,
                extended2Flag(identify, 19));
        // The same maker check applies on the identify path.
        setFlag(device, ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, allOf({extendedFlag(identify, 14), ourMaker}));
    }
    setFlag(device, ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, flagBit14);
    setFlag(device, ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, writeCachePolicy);
}

} // namespace Operations
