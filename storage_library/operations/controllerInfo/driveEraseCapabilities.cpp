/*
 * Works out a controller's drive-erase, sanitize, parity-initialization and rebuild capabilities
 * and publishes each one as a true/false attribute pair through setBoolean. When the controller
 * reports feature pages, the facts come from feature page 4 subpage 1. Otherwise they come from
 * fixed offsets of the identify reply, and both paths fill the same EraseFacts. Where erasing may
 * take place comes from subpage 2, or is fixed when there are no pages. Most flags are published
 * only for an ArrayController whose extended feature flag is set.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/featurePageView.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

constexpr uint8_t kCapabilityPage = 4;
constexpr uint8_t kCapabilitySubPage = 1;
constexpr uint8_t kErasePlacesSubPage = 2;

// Every flag defaults to false, so a fact that the chosen source does not supply is published as
// unsupported.
struct EraseFacts {
    bool sanitize = false;
    bool logicalDriveErase = false;
    bool modifyRebuildMode = false;
    bool rollback = false;
    bool rapidParityInit = false;
    bool enhancedRapidParityInit = false;
    bool rapidRebuild = false;
    bool allRaidParityInit = false;
    bool driveEraseEnabled = false;
    bool driveEraseSupported = false;
    bool bmicSensor = false;
};

bool bitOf(uint32_t word, unsigned bit)
{
    return ((word >> bit) & 1u) != 0;
}

// Each guarded block reads only when the reply has that extended form, so a plain reply leaves
// those flags false; the erase byte at 118 is read in every case.
EraseFacts factsFromIdentify(ReplyBytes identify)
{
    EraseFacts facts;
    if (isIdentifyControllerExtended2(identify)) {
        const uint32_t word = Schema::replyWord32(identify, 286);
        facts.bmicSensor = bitOf(word, 17);
        facts.sanitize = bitOf(word, 11);
        // Inverted: bit 6 set means logical drive erase is reported as not supported.
        facts.logicalDriveErase = !bitOf(word, 6);
        facts.modifyRebuildMode = bitOf(word, 10);
        facts.allRaidParityInit = bitOf(word, 18);
    }
    if (isIdentifyControllerExtended(identify)) {
        const uint32_t word = Schema::replyWord32(identify, 268);
        // Taken from bit 0 of the single byte at 270, not from the word read at 268.
        facts.rapidParityInit = bitOf(Schema::replyByte(identify, 270), 0);
        facts.enhancedRapidParityInit = bitOf(word, 23);
        facts.rapidRebuild = bitOf(word, 29);
        facts.rollback = bitOf(word, 22);
    }
    const uint8_t erase = Schema::replyByte(identify, 118);
    facts.driveEraseEnabled = bitOf(erase, 1);
    facts.driveEraseSupported = bitOf(erase, 0);
    return facts;
}

// Data bytes 0 to 3 of the page are page offsets 4 to 7.
EraseFacts factsFromPage(const FeaturePageView& page)
{
    EraseFacts facts;
    facts.rapidParityInit = page.bit(0, 1);
    // The page has no separate bit for enhanced rapid parity init, so it mirrors rapidParityInit.
    facts.enhancedRapidParityInit = facts.rapidParityInit;
    facts.sanitize = page.bit(0, 2);
    facts.modifyRebuildMode = page.bit(0, 3);
    facts.logicalDriveErase = page.bit(0, 4);
    facts.rapidRebuild = page.bit(0, 5);
    facts.rollback = page.bit(0, 6);
    facts.driveEraseSupported = page.bit(0, 7);
    facts.bmicSensor = page.bit(1, 1);
    facts.driveEraseEnabled = page.bit(2, 0);
    // byte() returns an optional, so this tests whether byte 3 lies within the page, not its
    // value: a page whose length covers byte 3 uses its bit 0 even when the byte is 0, while a
    // shorter page falls back to rapidParityInit.
    facts.allRaidParityInit = page.byte(3) ? page.bit(3, 0) : facts.rapidParityInit;
    return facts;
}

// Each group of three places is published only when its byte lies within the page; otherwise those
// attributes are left as they were. The lock freeze and antifreeze attributes are always written,
// both from bit 0 of byte 2, which reads false when that byte is missing.
void publishErasePlaces(Core::Device& controller, const FeaturePageView& places)
{
    if (places.byte(0)) {
        setBoolean(controller, ATTR_NAME_DRIVE_ERASE_ON_RAID, places.bit(0, 0), ATTR_VALUE_DRIVE_ERASE_ON_RAID_TRUE,
                   ATTR_VALUE_DRIVE_ERASE_ON_RAID_FALSE);
        setBoolean(controller, ATTR_NAME_DRIVE_ERASE_ON_HBA, places.bit(0, 1), ATTR_VALUE_DRIVE_ERASE_ON_HBA_TRUE,
                   ATTR_VALUE_DRIVE_ERASE_ON_HBA_FALSE);
        setBoolean(controller, ATTR_NAME_DRIVE_ERASE_ON_MIXED, places.bit(0, 2),
                   ATTR_VALUE_DRIVE_ERASE_ON_MIXED_TRUE, ATTR_VALUE_DRIVE_ERASE_ON_MIXED_FALSE);
    }
    if (places.byte(1)) {
        setBoolean(controller, ATTR_NAME_SANITIZE_ON_RAID, places.bit(1, 0), ATTR_VALUE_SANITIZE_ON_RAID_TRUE,
                   ATTR_VALUE_SANITIZE_ON_RAID_FALSE);
        setBoolean(controller, ATTR_NAME_SANITIZE_ON_HBA, places.bit(1, 1), ATTR_VALUE_SANITIZE_ON_HBA_TRUE,
                   ATTR_VALUE_SANITIZE_ON_HBA_FALSE);
        setBoolean(controller, ATTR_NAME_SANITIZE_ON_MIXED, places.bit(1, 2), ATTR_VALUE_SANITIZE_ON_MIXED_TRUE,
                   ATTR_VALUE_SANITIZE_ON_MIXED_FALSE);
    }
    const bool lock = places.bit(2, 0);
    setBoolean(controller, ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, lock,
               ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_TRUE, ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_FALSE);
    setBoolean(controller, ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED, lock,
               ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_TRUE,
               ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_FALSE);
}

} // namespace

void ReadArrayControllerInfo::publishDriveEraseCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                                            ReplyBytes featurePages, bool hasFeaturePages)
{
    Core::Device& device = *controller;
    EraseFacts facts = hasFeaturePages
        ? factsFromPage(FeaturePageView(featurePages, true, kCapabilityPage, kCapabilitySubPage))
        : factsFromIdentify(identify);
    // Sanitize is reported only when the source says so and IsSanitizeSupportEnabled also returns
    // true.
    facts.sanitize = facts.sanitize && IsSanitizeSupportEnabled();

    auto setSanitize = [&] {
        setBoolean(device, ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED, facts.sanitize,
                   ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE, ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_FALSE);
    };
    auto setDriveErase = [&] {
        setBoolean(device, ATTR_NAME_DRIVE_ERASE_ENABLED, facts.driveEraseEnabled,
                   ATTR_VALUE_DRIVE_ERASE_ENABLED_TRUE, ATTR_VALUE_DRIVE_ERASE_ENABLED_FALSE);
        setBoolean(device, ATTR_NAME_DRIVE_ERASE_SUPPORTED, facts.driveEraseSupported,
                   ATTR_VALUE_DRIVE_ERASE_SUPPORTED_TRUE, ATTR_VALUE_DRIVE_ERASE_SUPPORTED_FALSE);
    };

    if (hasFeaturePages) {
        const FeaturePageView places(featurePages, true, kCapabilityPage, kErasePlacesSubPage);
        // If subpage 2 is missing, nothing here publishes sanitize or drive erase; they then
        // appear only through the extended block below.
        if (places.found()) {
            setSanitize();
            setDriveErase();
            publishErasePlaces(device, places);
        }
    } else {
        // Without feature pages, erase is taken to be possible on RAID only.
        setBoolean(device, ATTR_NAME_DRIVE_ERASE_ON_RAID, true, ATTR_VALUE_DRIVE_ERASE_ON_RAID_TRUE,
                   ATTR_VALUE_DRIVE_ERASE_ON_RAID_FALSE);
        setBoolean(device, ATTR_NAME_DRIVE_ERASE_ON_HBA, false, ATTR_VALUE_DRIVE_ERASE_ON_HBA_TRUE,
                   ATTR_VALUE_DRIVE_ERASE_ON_HBA_FALSE);
        setBoolean(device, ATTR_NAME_DRIVE_ERASE_ON_MIXED, false, ATTR_VALUE_DRIVE_ERASE_ON_MIXED_TRUE,
                   ATTR_VALUE_DRIVE_ERASE_ON_MIXED_FALSE);
    }

    // Reads the OEM id attribute already on the device, so that attribute must be set before this
    // runs; without it the flag is false.
    facts.allRaidParityInit =
        facts.allRaidParityInit && device.attributeEquals(ATTR_NAME_CONTROLLER_OEM_ID, ATTR_VALUE_CONTROLLER_OEM_ID_CISCO);
    setBoolean(device, ATTR_NAME_BMIC_SENSOR_SUPPORTED, facts.bmicSensor, ATTR_VALUE_BMIC_SENSOR_SUPPORTED_TRUE,
               ATTR_VALUE_BMIC_SENSOR_SUPPORTED_FALSE);

    const Schema::ArrayController* arrayController = dynamic_cast<const Schema::ArrayController*>(&device);
    // A device that is not an ArrayController, or lacks the extended feature flag, stops here and
    // the remaining flags are not written.
    if (arrayController == nullptr || !arrayController->GetExtendedFeatureFlag()) {
        return;
    }
    // Repeats the sanitize write of the page path, so an extended controller gets it even when
    // subpage 2 was missing or there were no pages.
    setSanitize();
    setBoolean(device, ATTR_NAME_LOGICAL_DRIVE_ERASE_SUPPORTED, facts.logicalDriveErase,
               ATTR_VALUE_LOGICAL_DRIVE_ERASE_SUPPORTED_TRUE, ATTR_VALUE_LOGICAL_DRIVE_ERASE_SUPPORTED_FALSE);
    setBoolean(device, ATTR_NAME_MODIFY_REBUILD_MODE_SUPPORTED, facts.modifyRebuildMode,
               ATTR_VALUE_MODIFY_REBUILD_MODE_SUPPORTED_TRUE, ATTR_VALUE_MODIFY_REBUILD_MODE_SUPPORTED_FALSE);
    setBoolean(device, ATTR_NAME_IS_ROLLBACK_SUPPORTED, facts.rollback, ATTR_VALUE_IS_ROLLBACK_SUPPORTED_TRUE,
               ATTR_VALUE_IS_ROLLBACK_SUPPORTED_FALSE);
    setBoolean(device, ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED, facts.rapidParityInit,
               ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE,
               ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_FALSE);
    setBoolean(device, ATTR_NAME_ENHANCED_RPI_SUPPORTED, facts.enhancedRapidParityInit,
               ATTR_VALUE_ENHANCED_RPI_SUPPORTED_TRUE, ATTR_VALUE_ENHANCED_RPI_SUPPORTED_FALSE);
    setBoolean(device, ATTR_NAME_RAPID_REBUILD_SUPPORTED, facts.rapidRebuild, ATTR_VALUE_RAPID_REBUILD_SUPPORTED_TRUE,
               ATTR_VALUE_RAPID_REBUILD_SUPPORTED_FALSE);
    setBoolean(device, ATTR_NAME_ALL_RAID_RPI_SUPPORTED, facts.allRaidParityInit,
               ATTR_VALUE_ALL_RAID_RPI_SUPPORTED_TRUE, ATTR_VALUE_ALL_RAID_RPI_SUPPORTED_FALSE);
    setDriveErase();
}

} // namespace Operations
