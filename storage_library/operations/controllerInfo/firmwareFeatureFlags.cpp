/*
 * Publishes controller capability flags as attributes. Each publisher reads its bit from a page of
 * the sense-feature-pages reply when the controller answers feature pages. Otherwise it falls back
 * to an identify-controller bit, a fixed value, or the controller's name, firmware family and
 * firmware version attributes. Every publisher returns at once on a null controller, and some
 * flags are published only when extendedFeaturesOn holds. ContainsFollowedBy serves the name test
 * of the requery publisher.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace Operations {

namespace {

using namespace ReplyFields;

// The firmware version from which the one family answers the requery command.
constexpr float kRequeryFirmwareVersion = 4.5f;

// Whether text holds word directly followed by the character after.
bool ContainsFollowedBy(const std::string& text, std::string_view word, char after)
{
    // Each search restarts one character past the last hit, so every occurrence is tried, not only
    // the first. For text "AB_X", word "AB" and after '_', the hit at 0 has text[2] == '_' and the
    // result is true.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // A character must exist after the word: for text "AB" the hit at 0 ends at the text's end
        // and is skipped.
        if (at + word.size() < text.size() && text[at + word.size()] == after) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only feature page 0x0B sub-page 1 (bit 0 of data byte 0) carries this flag; the identify reply
// is not consulted.
void ReadArrayControllerInfo::publishSmrCapability(Core::DevicePtr controller, ReplyBytes, ReplyBytes featurePages,
                                                   bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    setFlag(*controller, ATTR_NAME_SMR_VIRTUALIZATION_SUPPORTED,
            FeaturePage(featurePages, hasFeaturePages, 0x0B, 1).bit(0, 0));
}

void ReadArrayControllerInfo::publishNoBatteryWriteCacheCapability(Core::DevicePtr controller, ReplyBytes identify,
                                                                   ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    // Bit 0 of data byte 0 of page 3 sub-page 1 when feature pages exist, otherwise bit 27 of the
    // identify word at offset 184.
    setFlag(*controller, ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE,
            hasFeaturePages ? FeaturePage(featurePages, hasFeaturePages, 3, 1).bit(0, 0) : wordBit(identify, 184, 27));
}

void ReadArrayControllerInfo::publishSchedulerCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                                           ReplyBytes featurePages, bool hasFeaturePages)
{
    // Both flags are left untouched unless the controller's extended features are on.
    if (!controller || !extendedFeaturesOn(controller)) {
        return;
    }
    std::optional<bool> scheduler;
    std::optional<bool> bypass;
    if (hasFeaturePages) {
        const FeaturePage page(featurePages, hasFeaturePages, 8, 1);
        scheduler = page.bit(0, 0);
        bypass = page.bit(0, 1);
    } else {
        scheduler = extendedFlag(identify, 30);
        // Without feature pages, I/O bypass needs both identify extended flag 17 and
        // IsVelaPathSupportEnabled(), while the scheduler needs only extended flag 30.
        bypass = allOf({extendedFlag(identify, 17), IsVelaPathSupportEnabled()});
    }
    setFlag(*controller, ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, scheduler);
    setFlag(*controller, ATTR_NAME_IO_BYPASS_SUPPORTED, bypass);
}

void ReadArrayControllerInfo::publishFirmwareFeatureFlags(Core::DevicePtr controller, ReplyBytes identify,
                                                          ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    // The page 0x0C sub-page 1 view is built once and shared by every flag below, but it is read
    // only on branches where hasFeaturePages is true.
    const FeaturePage page(featurePages, hasFeaturePages, 0x0C, 1);
    // The signed-firmware flags have no identify fallback, so without feature pages they are not
    // set at all.
    if (hasFeaturePages) {
        setFlag(device, ATTR_NAME_SIGNED_FIRMWARE_BYPASS, page.bitWithLength(2, 0, 3));
        setFlag(device, ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, page.bitWithLength(1, 5, 2));
    }
    if (extendedFeaturesOn(controller)) {
        // Pairs an attribute name with its value so the loop below publishes the group in table
        // order.
        struct Flag {
            const char* name;
            std::optional<bool> value;
        };
        std::optional<bool> vodSupported, vodEnabled;
        // One page bit (data byte 1, bit 0) sets both VOD flags. A controller named KOLMIR_Z
        // without feature pages gets both as true, and any other reads identify byte 118 bits 2
        // and 3.
        if (hasFeaturePages) {
            vodSupported = vodEnabled = page.bitWithLength(1, 0, 2);
        } else if (device.attributeEquals(ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_KOLMIR_Z)) {
            vodSupported = vodEnabled = true;
        } else {
            vodSupported = byteBit(identify, 118, 2);
            vodEnabled = byteBit(identify, 118, 3);
        }
        const Flag groupA[] = {
            {ATTR_NAME_VOD_SUPPORTED, vodSupported},
            {ATTR_NAME_VOD_ENABLED, vodEnabled},
            {ATTR_NAME_ACE_SUPPORTED, hasFeaturePages ? page.bitWithLength(1, 1, 2) : byteBit(identify, 118, 4)},
            {ATTR_NAME_ACE_ENABLED, hasFeaturePages ? page.bitWithLength(1, 1, 2) : byteBit(identify, 118, 5)},
            {ATTR_NAME_MOVE_LUN_SUPPORTED, hasFeaturePages ? page.bitWithLength(1, 3, 2) : byteBit(identify, 122, 2)},
            {ATTR_NAME_MOVE_LUN_ENABLED, hasFeaturePages ? page.bitWithLength(2, 1, 3) : byteBit(identify, 122, 3)},
            {ATTR_NAME_LUN_PROFILING_SUPPORTED,
             hasFeaturePages ? page.bitWithLength(1, 4, 2) : byteBit(identify, 122, 4)},
            {ATTR_NAME_LUN_PROFILING_ENABLED, hasFeaturePages ? page.bitWithLength(2, 2, 3) : byteBit(identify, 122, 5)},
            {ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL,
             hasFeaturePages ? page.bitWithLength(0, 4, 1) : extendedFlag(identify, 4)},
        };
        for (const Flag& flag : groupA) {
            setFlag(device, flag.name, flag.value);
        }
    }
    setFlag(device, ATTR_NAME_DIAGNOSTIC_MODE_ENABLED,
            hasFeaturePages ? page.bitWithLength(0, 0, 1) : byteBit(identify, 41, 1));
    setFlag(device, ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED,
            hasFeaturePages ? page.bitWithLength(1, 6, 2) : extended2Flag(identify, 20));
    setFlag(device, ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED,
            hasFeaturePages ? page.bitWithLength(1, 7, 2) : extended2Flag(identify, 21));
    // These three have no identify source, so without feature pages they are published as false
    // rather than left unset.
    setFlag(device, ATTR_NAME_CLEAR_NVRAM_SUPPORTED, hasFeaturePages ? page.bitWithLength(3, 0, 4) : false);
    setFlag(device, ATTR_NAME_FAMILY_ID_SUPPORTED, hasFeaturePages ? page.bitWithLength(3, 1, 4) : false);
    setFlag(device, ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED, hasFeaturePages ? page.bitWithLength(3, 2, 4) : false);
}

void ReadArrayControllerInfo::publishRequeryCapability(Core::DevicePtr controller, ReplyBytes,
                                                       ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    std::optional<bool> supported;
    if (hasFeaturePages) {
        supported = FeaturePage(featurePages, hasFeaturePages, 0x0E, 2).bitWithLength(1, 0, 2);
    } else {
        const std::string name = device.getAttributeString(ATTR_NAME_CONTROLLER_NAME);
        // The JURN name counts only when an underscore directly follows it, while ROZKA_VELM
        // counts anywhere in the name.
        if (ContainsFollowedBy(name, ATTR_VALUE_CONTROLLER_NAME_JURN, '_') ||
            name.find(ATTR_VALUE_CONTROLLER_NAME_ROZKA_VELM) != std::string::npos) {
            supported = true;
        } else if (device.hasAttribute(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY) &&
                   device.hasAttribute(ATTR_NAME_FIRMWARE_VERSION)) {
            // Both attributes are required. The family must contain TROSKEL, and the version's
            // leading number, parsed by strtof, must be at least 4.5: "4.50" gives true and "4.2"
            // false. A version with no leading number parses as 0 and gives false.
            const std::string family = device.getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
            const std::string version = device.getAttributeString(ATTR_NAME_FIRMWARE_VERSION);
            supported = family.find(ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL) != std::string::npos &&
                        std::strtof(version.c_str(), nullptr) >= kRequeryFirmwareVersion;
        } else {
            // With neither a matching name nor both attributes, requery is reported as
            // unsupported.
            supported = false;
        }
    }
    setFlag(device, ATTR_NAME_REQUERY_COMMAND_SUPPORTED, supported);
}

} // namespace Operations
