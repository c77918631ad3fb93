/*
 * Publishes an array controller's split-cache flags, cache sizes, transformation cache size and
 * cache ratios from the cache configuration status reply, the identify reply and, when present,
 * feature pages. publishSplitCacheAttributes writes the split-cache and backup-power-support flags
 * that publishCacheAttributes and publishBackupPowerStatus read back from the device.
 * publishCacheSizes, called from publishCacheAttributes, scales each size by a shift in the reply,
 * publishes it in kilobytes and doubled, and ends with publishCacheRatio unless the controller
 * name is one of two excluded ones. Firmware version and name rules decide whether the
 * transformation cache may exceed 0xFFFF and whether surface analysis needs a firmware update.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/cacheStatusFields.h"
#include "storage_library/operations/controllerInfo/featurePageView.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <charconv>

namespace Operations {

namespace {

using namespace CacheStatusFields;

constexpr uint8_t kSplitCachePage = 1;
constexpr uint8_t kSplitCacheSubPage = 1;
constexpr uint8_t kTransformationPage = 0x0C;
constexpr uint8_t kTransformationSubPage = 1;
// Cap on the transformation cache size value when the firmware rules do not allow a large
// transformation cache.
constexpr uint32_t kSmallTransformationLimit = 0xFFFF;

// Null for a device that is not a Schema::ArrayController; callers then treat its flags as false
// and its parameter as zero.
const Schema::ArrayController* asArrayController(const Core::Device& device)
{
    return dynamic_cast<const Schema::ArrayController*>(&device);
}

// The size in kilobytes under the _KB name, twice that under the plain name.
void publishSizePair(Core::Device& controller, const char* name, const char* nameKb, uint32_t kilobytes)
{
    // Example: 1024 KB publishes 1024 under nameKb and 2048 under name.
    publishText(controller, nameKb, Common::toString(kilobytes));
    publishText(controller, name, Common::toString(static_cast<uint32_t>(kilobytes * 2u)));
}

uint32_t scaledKilobytes(ReplyBytes cacheStatus, std::size_t offset)
{
    // Only the low 5 bits of the shift byte count, so the shift is 0 to 31. Example: a stored
    // 16-bit value of 256 with shift 2 gives 1024 KB.
    const unsigned shift = Schema::replyByte(cacheStatus, SIZE_SHIFT) & 0x1Fu;
    return static_cast<uint32_t>(Schema::replyWord16(cacheStatus, offset)) << shift;
}

float versionNumber(const std::string& text)
{
    float value = 0.0f;
    // Parsing stops at the first character that cannot continue a float, so "1.74b" reads as 1.74;
    // text that does not start with a number leaves 0.0, which is below every threshold.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// One entry per controller name; firmware older than below sets the
// surface-analysis-requires-update flag.
struct FirmwareThreshold {
    const char* controllerName;
    float below;
};

constexpr FirmwareThreshold kSurfaceAnalysisThresholds[] = {
    {ATTR_VALUE_CONTROLLER_NAME_MULDOVIRK, 1.74f}, {ATTR_VALUE_CONTROLLER_NAME_TUBKA, 1.74f},
    {ATTR_VALUE_CONTROLLER_NAME_OKTRA, 5.18f},     {ATTR_VALUE_CONTROLLER_NAME_ZUPRO, 5.18f},
    {ATTR_VALUE_CONTROLLER_NAME_TRAVOZ, 5.18f},    {ATTR_VALUE_CONTROLLER_NAME_VINSKALO, 2.02f},
    {ATTR_VALUE_CONTROLLER_NAME_KOLMIR_Z, 5.18f},
};

struct FirmwareRules {
    bool largeTransformationCache = false;
    bool surfaceAnalysisNeedsUpdate = false;
};

FirmwareRules firmwareRules(const Core::Device& controller, ReplyBytes identify, ReplyBytes featurePages,
                            bool hasFeaturePages)
{
    FirmwareRules rules;
    // Without both the firmware version and the controller name, both rules stay false.
    if (!controller.hasAttribute(ATTR_NAME_FIRMWARE_VERSION) || !controller.hasAttribute(ATTR_NAME_CONTROLLER_NAME)) {
        return rules;
    }
    const float version = versionNumber(controller.getAttributeString(ATTR_NAME_FIRMWARE_VERSION));
    const std::string name = controller.getAttributeString(ATTR_NAME_CONTROLLER_NAME);
    // With feature pages the transformation page decides alone, and the name-based version check
    // below does not apply.
    if (hasFeaturePages) {
        rules.largeTransformationCache =
            FeaturePageView(featurePages, true, kTransformationPage, kTransformationSubPage).bit(0, 1);
    } else {
        const Schema::ArrayController* arrayController = asArrayController(controller);
        // Without feature pages, bit 0x04 of identify byte 41 must be set, and the cache must
        // support operations or the controller must carry the unidentified flag.
        rules.largeTransformationCache = (Schema::replyByte(identify, 41) & 0x04) != 0
            && (controller.isAttributeTrue(ATTR_NAME_CACHE_OPERATIONS_SUPPORTED)
                || (arrayController != nullptr && arrayController->GetUnidentifiedControllerFlag()));
        if (name == ATTR_VALUE_CONTROLLER_NAME_VINSKALO && version < 1.22f) {
            rules.largeTransformationCache = false;
        }
    }
    // The loop does not stop at a match; any matching entry sets the flag. Example: an
    // ATTR_VALUE_CONTROLLER_NAME_OKTRA controller at version 5.10 is below 5.18 and needs the
    // update.
    for (const FirmwareThreshold& threshold : kSurfaceAnalysisThresholds) {
        if (name == threshold.controllerName && version < threshold.below) {
            rules.surfaceAnalysisNeedsUpdate = true;
        }
    }
    return rules;
}

std::string ratioText(unsigned read, unsigned write)
{
    // Builds the ratio value from a fixed prefix and the two percentages; for example, 75 and 25
    // give the prefix followed by 75_25.
    return std::string("ATTR_VALUE_CACHE_RATIO_") + Common::toString(read) + "_" + Common::toString(write);
}

} // namespace

void ReadArrayControllerInfo::publishSplitCacheAttributes(Core::DevicePtr controllerPtr, ReplyBytes identify,
                                                          ReplyBytes featurePages, bool hasFeaturePages)
{
    Core::Device& controller = *controllerPtr;
    bool split = false;
    bool readAllocationError = false;
    bool backupPowerStatus = false;
    // Backup power support is known only from the feature page; without it the flag is published
    // as false.
    if (hasFeaturePages) {
        const FeaturePageView page = FeaturePageView(featurePages, true, kSplitCachePage, kSplitCacheSubPage);
        split = page.bit(0, 1);
        readAllocationError = split && page.bit(0, 0);
        backupPowerStatus = page.bit(0, 4);
    } else if (isIdentifyControllerExtended(identify)) {
        const uint32_t word = Schema::replyWord32(identify, 268);
        split = (word & (1u << 13)) != 0;
        readAllocationError = split && (word & (1u << 26)) != 0;
    }
    // Only a true error is published; a false result neither sets nor removes the attribute.
    if (readAllocationError) {
        controller.setAttribute(
            Core::AttributePair(ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR, ATTR_VALUE_SPLITCACHE_READ_ALLOCATION_ERROR_TRUE));
    }
    const Schema::ArrayController* arrayController = asArrayController(controller);
    // HAS_SPLITCACHE is written only for extended-feature controllers; publishCacheAttributes
    // reads it back as its split-cache flag.
    if (arrayController != nullptr && arrayController->GetExtendedFeatureFlag()) {
        setBoolean(controller, ATTR_NAME_HAS_SPLITCACHE, split, ATTR_VALUE_HAS_SPLITCACHE_TRUE,
                   ATTR_VALUE_HAS_SPLITCACHE_FALSE);
    }
    setBoolean(controller, ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED, backupPowerStatus,
               ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_TRUE,
               ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE);
}

void ReadArrayControllerInfo::publishCacheSizes(Core::DevicePtr controllerPtr, ReplyBytes cacheStatus,
                                                ReplyBytes identify, ReplyBytes featurePages, bool hasFeaturePages,
                                                bool hasSplitCache)
{
    Core::Device& controller = *controllerPtr;
    const Schema::ArrayController* arrayController = asArrayController(controller);
    const bool extended = arrayController != nullptr && arrayController->GetExtendedFeatureFlag();
    const uint32_t expansionParameter =
        arrayController != nullptr ? arrayController->GetUnidentifiedControllerParameter() : 0;
    const bool expansionFlag = arrayController != nullptr && arrayController->GetUnidentifiedControllerFlag();
    // A controller with neither the extended feature flag nor a nonzero unidentified parameter
    // together with its flag gets no size attributes.
    if (!extended && !(expansionParameter != 0 && expansionFlag)) {
        return;
    }

    if (isCacheUsable(controller)) {
        publishText(controller, ATTR_NAME_CACHE_PARITY_READ_ERRORS,
                    Common::toString(Schema::replyWord16(cacheStatus, PARITY_READ_ERRORS)));
        publishText(controller, ATTR_NAME_CACHE_PARITY_WRITE_ERRORS,
                    Common::toString(Schema::replyWord16(cacheStatus, PARITY_WRITE_ERRORS)));
    }

    const uint32_t total = scaledKilobytes(cacheStatus, TOTAL_CACHE_SIZE);
    const uint32_t read = scaledKilobytes(cacheStatus, READ_CACHE_SIZE);
    const uint32_t write = scaledKilobytes(cacheStatus, WRITE_CACHE_SIZE);
    const uint32_t nonBatteryBacked = scaledKilobytes(cacheStatus, NON_BATTERY_BACKED_SIZE);
    const unsigned percentSum =
        Schema::replyByte(cacheStatus, READ_PERCENT) + Schema::replyByte(cacheStatus, WRITE_PERCENT);
    // With split cache the total is not published, and read and write sizes are always published.
    if (!hasSplitCache) {
        publishSizePair(controller, ATTR_NAME_CACHE_SIZE_TOTAL, ATTR_NAME_CACHE_SIZE_TOTAL_KB, total);
    }
    // Without split cache, read and write sizes appear only when the current percentages sum to
    // less than 99 and at least one size is nonzero.
    if (hasSplitCache || (percentSum < 99 && (read != 0 || write != 0))) {
        publishSizePair(controller, ATTR_NAME_CACHE_SIZE_READ, ATTR_NAME_CACHE_SIZE_READ_KB, read);
        publishSizePair(controller, ATTR_NAME_CACHE_SIZE_WRITE, ATTR_NAME_CACHE_SIZE_WRITE_KB, write);
    }
    publishSizePair(controller, ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC, ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC_KB,
                    nonBatteryBacked);
    // Example: a total of 4096 KB and a non-battery-backed size of 1024 KB give 3072 KB
    // battery-backed, so CACHE_HAS_BBWC becomes TRUE below.
    const uint32_t batteryBacked = total - nonBatteryBacked;
    publishSizePair(controller, ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC, ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB, batteryBacked);

    uint32_t transformationKb = 0;
    // No battery packs: the unidentified parameter if its flag is set, else zero.
    if (Schema::replyWord16(cacheStatus, BATTERY_PACK_COUNT) == 0) {
        transformationKb = expansionFlag ? expansionParameter : 0;
    } else if (controller.attributeEquals(ATTR_NAME_BATTERY_STATUS, ATTR_VALUE_BATTERY_STATUS_OK)) {
        transformationKb = expansionParameter != 0 ? expansionParameter : batteryBacked;
    }

    const FirmwareRules rules = firmwareRules(controller, identify, featurePages, hasFeaturePages);
    setBoolean(controller, ATTR_NAME_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE, rules.surfaceAnalysisNeedsUpdate,
               ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_TRUE, ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_FALSE);
    // Example: 40000 KB doubles to 80000, which is above 0xFFFF, so without a large transformation
    // cache it becomes 65535 and the KB attribute becomes 32767.
    uint32_t transformationSize = transformationKb * 2u;
    if (transformationSize > kSmallTransformationLimit && !rules.largeTransformationCache) {
        transformationSize = kSmallTransformationLimit;
    }
    controller.setAttribute(Core::AttributePair(ATTR_NAME_TRANSFORMATION_CACHE_SIZE, Common::toString(transformationSize)));
    controller.setAttribute(
        Core::AttributePair(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB, Common::toString(transformationSize >> 1)));
    setBoolean(controller, ATTR_NAME_CACHE_HAS_BBWC, batteryBacked != 0, ATTR_VALUE_CACHE_HAS_BBWC_TRUE,
               ATTR_VALUE_CACHE_HAS_BBWC_FALSE);

    const std::string name = controller.getAttributeString(ATTR_NAME_CONTROLLER_NAME);
    // The two MOKRIV controller names get no cache ratio attributes from this path.
    if (name != ATTR_VALUE_CONTROLLER_NAME_MOKRIV_LSI && name != ATTR_VALUE_CONTROLLER_NAME_MOKRIV_AHCI) {
        publishCacheRatio(controllerPtr, identify, cacheStatus);
    }
}

void ReadArrayControllerInfo::publishCacheRatio(Core::DevicePtr controllerPtr, ReplyBytes identify,
                                                ReplyBytes cacheStatus)
{
    Core::Device& controller = *controllerPtr;
    const uint32_t total = scaledKilobytes(cacheStatus, TOTAL_CACHE_SIZE);
    const uint32_t read = scaledKilobytes(cacheStatus, READ_CACHE_SIZE);
    const uint32_t write = scaledKilobytes(cacheStatus, WRITE_CACHE_SIZE);
    const uint32_t nonBatteryBacked = scaledKilobytes(cacheStatus, NON_BATTERY_BACKED_SIZE);

    std::string defaultRatio = ATTR_VALUE_CACHE_RATIO_50_50;
    const uint8_t defaultRead = Schema::replyByte(cacheStatus, DEFAULT_READ_PERCENT);
    const uint8_t defaultWrite = Schema::replyByte(cacheStatus, DEFAULT_WRITE_PERCENT);
    // Default ratio: 100_0 when none of the cache is battery-backed, the firmware's default
    // percentages when either is nonzero, else 50_50.
    if (total == nonBatteryBacked) {
        defaultRatio = ATTR_VALUE_CACHE_RATIO_100_0;
    } else if (defaultRead != 0 || defaultWrite != 0) {
        defaultRatio = ratioText(defaultRead, defaultWrite);
    }
    controller.setAttribute(Core::AttributePair(ATTR_NAME_DEFAULT_CACHE_RATIO, defaultRatio));

    const uint8_t readPercent = Schema::replyByte(cacheStatus, READ_PERCENT);
    const uint8_t writePercent = Schema::replyByte(cacheStatus, WRITE_PERCENT);
    std::string ratio;
    // An unknown logical drive count counts as zero, so the current ratio then equals the default.
    if (ReplyFields::logicalDriveCount(identify).value_or(0) == 0) {
        ratio = defaultRatio;
    } else if (readPercent + writePercent == 100) {
        ratio = ratioText(readPercent, writePercent);
    } else if (read == 0 && write == 0) {
        ratio = ATTR_VALUE_CACHE_RATIO_100_0;
    } else if (total != 0) {
        const auto share = [total](uint32_t part) {
            // Each share is truncated to a whole percent before roundToMultipleOf5. Example: read
            // 300 KB of a 1000 KB total gives 30.
            return Common::roundToMultipleOf5(static_cast<unsigned char>(static_cast<uint64_t>(part) * 100u / total));
        };
        ratio = ratioText(share(read), share(write));
    }
    // No total to divide by: no current ratio.
    publishText(controller, ATTR_NAME_CACHE_RATIO, ratio);
}

} // namespace Operations
