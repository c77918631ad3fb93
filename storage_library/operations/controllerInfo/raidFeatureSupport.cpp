/*
 * Publishes the software RAID flag and a set of RAID feature flags for a controller. Each feature
 * is read from feature page 2 sub-page 1 or, without feature pages, from bytes and words of the
 * identify reply. The values go into a RaidFeatures value that publishRaidFeatureSupport then
 * writes. The identify path depends on the software RAID attribute, so publishSoftwareRaidFlag
 * must run before publishRaidFeatureSupport in the same read.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

namespace Operations {

namespace {

using namespace ReplyFields;

// The RAID features a controller reports, from feature page 2 sub-page 1 or
// from the identify reply.
struct RaidFeatures {
    // The false defaults cover features one source lacks: raid4k is set only from the page, so it
    // is always false on the identify path.
    std::optional<bool> mpg = false, clearConfig = false, reorder = false, splitMirror = false,
                        onlineSplitMirror = false, overprovisioning = false, parityRaid = false, raid4k = false,
                        minStripSize = false, roamingSpares = false, splitMirrorEnabled = false,
                        onlineSplitMirrorEnabled = false, raid50 = false, raid50Enabled = false, raid60 = false,
                        raid60Enabled = false, nwayMirroring = false, nwayMirroringEnabled = false, qrv = false;
};

// A bit of the 32-bit field at data bytes 4-7: a page of length 5 to 7 ends
// inside the field, which is then absent.
std::optional<bool> fieldBit(const FeaturePage& page, unsigned bit)
{
    // A missing page, or one too short to reach data byte 4, reads as false rather than absent.
    if (!page.present() || page.length() <= 4) {
        return false;
    }
    const std::optional<uint32_t> field = page.word32(4, 8);
    // Example: a field of 0x90 has bits 4 and 7 set, which gives QRV support and RAID 50 support.
    return field ? std::optional<bool>(((*field >> bit) & 1u) != 0) : std::nullopt;
}

RaidFeatures fromPage(const FeaturePage& page)
{
    RaidFeatures f;
    f.mpg = page.bit(0, 0);
    f.clearConfig = page.bit(0, 1);
    f.reorder = page.bit(0, 4);
    f.splitMirror = page.bit(0, 6);
    f.onlineSplitMirror = page.bit(0, 7);
    f.overprovisioning = page.bit(1, 2);
    f.parityRaid = page.bit(1, 4);
    f.raid4k = page.bit(1, 5);
    f.minStripSize = page.bit(1, 6);
    f.roamingSpares = page.bit(2, 0);
    f.splitMirrorEnabled = page.bit(3, 0);
    f.onlineSplitMirrorEnabled = page.bit(3, 1);
    f.raid50Enabled = page.bit(3, 2);
    f.raid60Enabled = page.bit(3, 3);
    f.nwayMirroringEnabled = page.bit(3, 4);
    // QRV, RAID 50, RAID 60 and n-way mirroring support come from the 32-bit field, not from the
    // single-byte bits above.
    f.qrv = fieldBit(page, 4);
    f.raid50 = fieldBit(page, 7);
    f.raid60 = fieldBit(page, 8);
    f.nwayMirroring = fieldBit(page, 10);
    return f;
}

RaidFeatures fromIdentify(ReplyBytes identify, bool softwareRaid)
{
    RaidFeatures f;
    // Software RAID controllers have no split mirrors.
    const auto hardware = [&](std::optional<bool> bit) { return allOf({bit, !softwareRaid}); };
    f.reorder = wordBit(identify, 184, 2);
    f.mpg = wordBit(identify, 184, 4);
    // Parity RAID counts as supported when bit 0 of the word at 184 is clear.
    f.parityRaid = negated(wordBit(identify, 184, 0));
    f.nwayMirroring = byteBit(identify, 123, 0);
    f.nwayMirroringEnabled = byteBit(identify, 123, 1);
    f.splitMirror = hardware(byteBit(identify, 118, 6));
    f.splitMirrorEnabled = hardware(byteBit(identify, 118, 7));
    f.onlineSplitMirror = hardware(byteBit(identify, 122, 6));
    f.onlineSplitMirrorEnabled = hardware(byteBit(identify, 122, 7));
    const std::optional<uint8_t> raidLevels = byteAt(identify, 117);
    // QRV counts for byte 117 values from 0xC0 to 0xC9 inclusive: 0xC5 gives true and 0xCA gives
    // false. A reply too short to hold the byte leaves QRV absent.
    f.qrv = raidLevels ? std::optional<bool>(*raidLevels >= 0xC0 && *raidLevels <= 0xC9) : std::nullopt;
    f.raid50 = byteBit(identify, 119, 2);
    f.raid50Enabled = byteBit(identify, 119, 3);
    f.raid60 = byteBit(identify, 119, 4);
    f.raid60Enabled = byteBit(identify, 119, 5);
    // Roaming spares is the only feature here read through extendedFlag; the other flag-based
    // features use extended2Flag.
    f.roamingSpares = extendedFlag(identify, 18);
    f.overprovisioning = extended2Flag(identify, 2);
    f.clearConfig = extended2Flag(identify, 3);
    f.minStripSize = extended2Flag(identify, 24);
    return f;
}

} // namespace

void ReadArrayControllerInfo::publishSoftwareRaidFlag(Core::DevicePtr controller, ReplyBytes identify,
                                                      ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    // The flag is page 0x0A sub-page 1 bit 0, or bit 26 of the identify word at 184.
    // publishRaidFeatureSupport later reads this attribute back.
    setFlag(*controller, ATTR_NAME_IS_SOFTWARE_RAID,
            hasFeaturePages ? FeaturePage(featurePages, hasFeaturePages, 0x0A, 1).bit(0, 0)
                            : wordBit(identify, 184, 26));
}

void ReadArrayControllerInfo::publishRaidFeatureSupport(Core::DevicePtr controller, ReplyBytes identify,
                                                        ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    // Every attribute this method may write is erased first. With extended features off, only the
    // clear-config flag is written again, and nothing from an earlier read survives.
    erase(device, {ATTR_NAME_4K_RAID_SUPPORTED, ATTR_NAME_OVERPROVISIONING_OPTIMIZATION_SUPPORTED,
                   ATTR_NAME_ROAMING_SPARES_SUPPORTED, ATTR_NAME_FIRMWARE_SUPPORTS_REORDER_COMMAND,
                   ATTR_NAME_MPG_SUPPORTED, ATTR_NAME_PARITY_RAID_SUPPORTED,
                   ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED, ATTR_NAME_NWAY_MIRRORING_SUPPORTED,
                   ATTR_NAME_SPLIT_MIRROR_SUPPORTED, ATTR_NAME_NWAY_MIRRORING_ENABLED, ATTR_NAME_SPLIT_MIRROR_ENABLED,
                   ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED, ATTR_NAME_ONLINE_SPLIT_MIRROR_ENABLED,
                   ATTR_NAME_IS_QRV_SUPPORTED, ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED,
                   ATTR_NAME_RAID_50_SUPPORTED, ATTR_NAME_RAID_50_ENABLED, ATTR_NAME_RAID_60_SUPPORTED,
                   ATTR_NAME_RAID_60_ENABLED, ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED,
                   ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED});
    // This reads back the value publishSoftwareRaidFlag wrote. Only the identify path uses it, to
    // clear the split-mirror features.
    const bool softwareRaid = device.attributeEquals(ATTR_NAME_IS_SOFTWARE_RAID,
                                                     booleanValue(ATTR_NAME_IS_SOFTWARE_RAID, true));
    const RaidFeatures f = hasFeaturePages ? fromPage(FeaturePage(featurePages, hasFeaturePages, 2, 1))
                                           : fromIdentify(identify, softwareRaid);
    if (extendedFeaturesOn(controller)) {
        // Parity RAID also sets the degraded performance optimization attribute, and QRV also sets
        // the inconsistency repair policy attribute.
        const std::pair<const char*, std::optional<bool>> flags[] = {
            {ATTR_NAME_OVERPROVISIONING_OPTIMIZATION_SUPPORTED, f.overprovisioning},
            {ATTR_NAME_ROAMING_SPARES_SUPPORTED, f.roamingSpares},
            {ATTR_NAME_FIRMWARE_SUPPORTS_REORDER_COMMAND, f.reorder},
            {ATTR_NAME_MPG_SUPPORTED, f.mpg},
            {ATTR_NAME_PARITY_RAID_SUPPORTED, f.parityRaid},
            {ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED, f.parityRaid},
            {ATTR_NAME_NWAY_MIRRORING_SUPPORTED, f.nwayMirroring},
            {ATTR_NAME_NWAY_MIRRORING_ENABLED, f.nwayMirroringEnabled},
            {ATTR_NAME_SPLIT_MIRROR_SUPPORTED, f.splitMirror},
            {ATTR_NAME_SPLIT_MIRROR_ENABLED, f.splitMirrorEnabled},
            {ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED, f.onlineSplitMirror},
            {ATTR_NAME_ONLINE_SPLIT_MIRROR_ENABLED, f.onlineSplitMirrorEnabled},
            {ATTR_NAME_IS_QRV_SUPPORTED, f.qrv},
            {ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED, f.qrv},
            {ATTR_NAME_RAID_50_SUPPORTED, f.raid50},
            {ATTR_NAME_RAID_50_ENABLED, f.raid50Enabled},
            {ATTR_NAME_RAID_60_SUPPORTED, f.raid60},
            {ATTR_NAME_RAID_60_ENABLED, f.raid60Enabled},
            {ATTR_NAME_4K_RAID_SUPPORTED, f.raid4k},
            {ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, f.minStripSize},
        };
        for (const auto& [name, value] : flags) {
            setFlag(device, name, value);
        }
    }
    // The clear-config flag is written whether or not extended features are on.
    setFlag(device, ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED, f.clearConfig);
}

} // namespace Operations
