/*
 * Derives an array controller's cache status and state, battery attributes, module memory figures
 * and cache-related firmware flags from the cache configuration status, identify and subsystem
 * replies. publishCacheAttributes removes what it may republish and settles one status and one
 * state string, in which later checks override earlier ones. It then publishes batteries and
 * module memory, and hands sizes to publishCacheSizes when the cache is usable or split. Some
 * disable codes and flag bits also mark the controller state not OK through
 * Schema::ArrayController. batteryStatusText checks failed, disabled and charge conditions in turn
 * and is shared with publishBatteries.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/nameTables.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/cacheStatusFields.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <bit>
#include <charconv>

namespace Operations {

namespace {

using namespace CacheStatusFields;

// The name of a cache disable code: the library's table names the codes up
// to its end marker; any other code is unknown.
std::string disableCodeName(uint16_t code)
{
    // Counted once, on first use: the entries up to the end marker or the table's length,
    // whichever comes first.
    static const int named = [] {
        int count = 0;
        while (count < Core::cacheDisableCodeNameCount
               && Core::cacheDisableCodeNames[count] != Core::cacheDisableCodeEndMarker) {
            ++count;
        }
        return count;
    }();
    // Example: with the marker at index 30, codes 0 to 29 are named and any code of 30 or above is
    // unknown.
    return code < named ? Core::cacheDisableCodeNames[code] : ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED;
}

// The cache state of a disabled cache, and whether the code marks the
// controller as having a cache problem.
struct DisabledState {
    const char* state;
    bool cacheProblem;
};

DisabledState disabledState(uint16_t code)
{
    // Codes 0, 17 and 18 are the only ones that mark a cache problem; unlisted codes such as 9, 11
    // or anything above 33 map to the RUN_PWB state.
    switch (code) {
    case 0: return {ATTR_VALUE_CACHE_STATE_DISABLED_WRONG_BOARD, true};
    case 1: return {ATTR_VALUE_CACHE_STATE_DISABLED_LOW_BATTERIES, false};
    case 2: return {ATTR_VALUE_CACHE_STATE_DISABLED_REQUIRES_REBOOT, false};
    case 3: return {ATTR_VALUE_CACHE_STATE_DISABLED_LOW_RESOURCES, false};
    case 4: return {ATTR_VALUE_CACHE_STATE_DISABLED_ACCEL_BOARD_NOT_ATTACHED, false};
    case 5: return {ATTR_VALUE_CACHE_STATE_DISABLED_EXPAND_IN_PROGRESS, false};
    case 6: return {ATTR_VALUE_CACHE_STATE_DISABLED_SNAPSHOT_IN_PROGRESS, false};
    case 7: return {ATTR_VALUE_CACHE_STATE_DISABLED_LOW_BATTERIES_ON_REDUNDANT_CONTROLLER, false};
    case 8: return {ATTR_VALUE_CACHE_STATE_DISABLED_CACHE_SIZE_MISMATCH, false};
    case 10: return {ATTR_VALUE_CACHE_STATE_DISABLED_QRV_ENABLER_MISSING, false};
    case 12: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_CAPACITOR_CHARGE_IS_LOW, false};
    case 13: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_FLASH_MEMORY_ERASING, false};
    case 17: return {ATTR_VALUE_CACHE_STATE_DISABLED_READ_ERROR, true};
    case 18: return {ATTR_VALUE_CACHE_STATE_DISABLED_WRITE_ERROR, true};
    case 20: return {ATTR_VALUE_CACHE_STATE_DISABLED_EXCESSIVE_ECC_ERRORS, false};
    case 21: return {ATTR_VALUE_CACHE_STATE_DISABLED_EXCESSIVE_ECC_ERRORS_AT_POST, false};
    case 22: return {ATTR_VALUE_CACHE_STATE_DISABLED_BATTERY_WAS_HOT_REMOVED, false};
    case 23: return {ATTR_VALUE_CACHE_STATE_DISABLED_NOT_ENOUGH_BATTERIES, false};
    case 24: return {ATTR_VALUE_CACHE_STATE_DISABLED_MODULE_NOT_SUPPORTED_BY_FIRMWARE, false};
    case 25: return {ATTR_VALUE_CACHE_STATE_DISABLED_UNSUPPORTED_BATTERIES, false};
    case 26: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_CAPACITOR_NOT_ATTACHED, false};
    case 27: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_BACKUP_OPERATION_FAILED, false};
    case 28: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_RESTORE_OPERATION_FAILED, false};
    case 29: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_HARDWARE_FAILURE, false};
    case 30: return {ATTR_VALUE_CACHE_STATE_DISABLED_BOLMERANTI_CAPACITOR_CHARGE_FAILED, false};
    case 31: return {ATTR_VALUE_CACHE_STATE_DISABLED_INCOMPATIBLE_CACHE_MODULE, false};
    case 32: return {ATTR_VALUE_CACHE_STATE_DISABLED_CHARGER_FAILED, false};
    case 33: return {ATTR_VALUE_CACHE_STATE_DISABLED_CABLE_ERROR, false};
    default: return {ATTR_VALUE_CACHE_STATE_DISABLED_RUN_PWB, false};
    }
}

// Bits of the 32-bit status flags word; either bit of kDisabledBits marks the cache disabled, and
// bit 2 alone tells permanent from temporary.
constexpr uint32_t kConfigured = 1u << 0;
constexpr uint32_t kDisabledBits = (1u << 1) | (1u << 2);
constexpr uint32_t kPermanentlyDisabled = 1u << 2;
constexpr uint32_t kValidDataFound = 1u << 3;
constexpr uint32_t kLowBatteryDataLoss = 1u << 4;
constexpr uint32_t kBolmerantiInstalled = 1u << 16;
constexpr uint32_t kFlashMemoryDetached = 1u << 17;
constexpr uint32_t kIncompatibleModule = 1u << 19;
constexpr uint32_t kErrorDetectedMask = 0xFFF4EFE0u;
// A battery map length below this makes batteryStatusText compare charged batteries with the pack
// count instead of with the present-battery map.
constexpr uint32_t kBatteryPresentMapMinimumLength = 229;

void setNotOk(Core::Device& controller, const char* state)
{
    // A device that is not a Schema::ArrayController is left unchanged.
    if (Schema::ArrayController* arrayController = dynamic_cast<Schema::ArrayController*>(&controller)) {
        arrayController->SetStateNotOk(state);
    }
}

// The identify reply says a cache is supported and installed; then the
// auto-revision is published, and the module's dirty data matters when
// logical drives are configured.
bool dirtyCacheCondition(Core::Device& controller, ReplyBytes cacheStatus, ReplyBytes identify)
{
    const uint8_t cacheBits = Schema::replyByte(identify, 121);
    // Both bits of 0x06 in identify byte 121 are needed; without them no auto-revision is
    // published either.
    if ((cacheBits & 0x06) != 0x06) {
        return false;
    }
    // The auto-revision is published even when the function then returns false.
    controller.setAttributeIfNotEmpty(Core::AttributePair(
        ATTR_NAME_CACHE_AUTO_REVISION, Core::AttributeValue(static_cast<unsigned char>(
                                           Schema::replyByte(cacheStatus, AUTO_REVISION)))));
    // Dirty data needs bit 0 of the DIRTY_DATA byte and a logical drive count attribute.
    if ((Schema::replyByte(cacheStatus, DIRTY_DATA) & 0x01) == 0
        || !controller.hasAttribute(ATTR_NAME_LOGICAL_DRIVE_COUNT)) {
        return false;
    }
    const std::string count = controller.getAttributeString(ATTR_NAME_LOGICAL_DRIVE_COUNT);
    unsigned long long value = 0;
    // Text that does not parse leaves 0, so it counts as no drives; "3" gives true and "0" gives
    // false.
    std::from_chars(count.data(), count.data() + count.size(), value);
    return value != 0;
}

void publishBatteries(Core::Device& controller, ReplyBytes cacheStatus)
{
    const uint16_t packs = Schema::replyWord16(cacheStatus, BATTERY_PACK_COUNT);
    // Zero packs publishes nothing, so the attributes publishCacheAttributes removed before the
    // call stay absent.
    if (packs == 0) {
        return;
    }
    publishText(controller, ATTR_NAME_BATTERY_PACK_COUNT, Common::toString(packs));
    const std::string family = controller.getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    // The good count is published only for these three firmware families.
    if (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL || family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA
        || family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO) {
        publishText(controller, ATTR_NAME_BATTERY_GOOD_COUNT,
                    Common::toString(Schema::replyWord16(cacheStatus, CHARGED_BATTERIES)));
    }
    const uint16_t failed = Schema::replyWord16(cacheStatus, FAILED_BATTERIES);
    if (failed != 0) {
        Core::AttributeValue::List numbers;
        // Each set bit of the 16-bit failed map becomes a battery number. Example: 0x0005 gives
        // the list 0, 2.
        for (unsigned char battery = 0; battery < 16; ++battery) {
            if ((failed >> battery) & 1u) {
                numbers.push_back(Core::AttributeValue(battery));
            }
        }
        controller.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_BATTERY_FAILED_LIST, Core::AttributeValue(numbers)));
    }
    // batteryStatusText returns empty text without a board, and publishText then skips the
    // attribute.
    publishText(controller, ATTR_NAME_BATTERY_STATUS, ReadArrayControllerInfo::batteryStatusText(cacheStatus));
}

void publishCacheModuleMemory(Core::Device& controller, ReplyBytes subsystem)
{
    constexpr std::size_t kLength = 704;
    constexpr std::size_t kDataWidth = 1256;
    constexpr std::size_t kTransferRate = 1258;
    // The 4-byte length at 704 needs 708 bytes; shorter replies publish nothing.
    if (subsystem.size() < kLength + 4) {
        return;
    }
    const uint32_t length = Schema::replyWord32(subsystem, kLength);
    // Each field needs both the reported length past its offset and its two bytes in the reply.
    // Example: a length of 1257 publishes the data width but not the transfer rate.
    if (length > kDataWidth && subsystem.size() >= kDataWidth + 2) {
        controller.setAttributeIfNotEmpty(Core::AttributePair(
            ATTR_NAME_CACHE_MODULE_MEMORY_DATA_WIDTH, Core::AttributeValue(Schema::replyWord16(subsystem, kDataWidth))));
    }
    if (length > kTransferRate && subsystem.size() >= kTransferRate + 2) {
        controller.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_CACHE_MODULE_MEMORY_TRANSFER_RATE,
                                                              Core::AttributeValue(Schema::replyWord16(subsystem, kTransferRate))));
    }
}

} // namespace

bool isCacheUsable(const Core::Device& controller)
{
    return controller.attributeEquals(ATTR_NAME_CACHE_OPERATIONS_SUPPORTED, ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE)
        && (controller.attributeEquals(ATTR_NAME_IS_SOFTWARE_RAID, ATTR_VALUE_IS_SOFTWARE_RAID_FALSE)
            || controller.attributeEquals(ATTR_NAME_CACHE_BOARD_PRESENT, ATTR_VALUE_CACHE_BOARD_PRESENT_TRUE));
}

void ReadArrayControllerInfo::publishCacheAttributes(Core::DevicePtr controllerPtr, ReplyBytes cacheStatus,
                                                     ReplyBytes identify, ReplyBytes subsystem, ReplyBytes featurePages,
                                                     bool hasFeaturePages)
{
    Core::Device& controller = *controllerPtr;
    // Removed first so that a pass which no longer sets them leaves none from an earlier pass.
    controller.removeAttribute(constantText(ATTR_NAME_CACHE_STATUS));
    controller.removeAttribute(constantText(ATTR_NAME_CACHE_STATE));
    controller.removeAttribute(constantText(ATTR_NAME_WAIT_FOR_CACHE_ROOM));
    // Status stays OK unless the cache is usable and not configured; an empty state is never
    // published.
    std::string status = ATTR_VALUE_CACHE_STATUS_OK;
    std::string state;

    // Runs before any state is chosen, and publishes the auto-revision as a side effect.
    const bool dirtyCache = dirtyCacheCondition(controller, cacheStatus, identify);
    const bool boardPresent = Schema::replyByte(cacheStatus, BOARD_PRESENT) != 0;
    setBoolean(controller, ATTR_NAME_CACHE_BOARD_PRESENT, boardPresent, ATTR_VALUE_CACHE_BOARD_PRESENT_TRUE,
               ATTR_VALUE_CACHE_BOARD_PRESENT_FALSE);

    const uint32_t flags = Schema::replyWord32(cacheStatus, STATUS_FLAGS);
    const uint16_t disableCode = Schema::replyWord16(cacheStatus, DISABLE_CODE);
    const bool disabled = (flags & kDisabledBits) != 0;
    // isCacheUsable reads CACHE_BOARD_PRESENT, so it must follow the setBoolean above to see this
    // reply's board byte.
    if (isCacheUsable(controller)) {
        setBoolean(controller, ATTR_NAME_CACHE_DISABLED, disabled, ATTR_VALUE_CACHE_DISABLED_TRUE,
                   ATTR_VALUE_CACHE_DISABLED_FALSE);
        // The disable code attribute is cleared here and republished only while the cache is
        // disabled.
        controller.removeAttribute(constantText(ATTR_NAME_CACHE_STATE_DISABLE_CODE));
        if (disabled) {
            publishText(controller, ATTR_NAME_CACHE_STATE_DISABLE_CODE, disableCodeName(disableCode));
        }
        if ((flags & kConfigured) == 0) {
            status = ATTR_VALUE_CACHE_STATUS_NOT_CONFIGURED;
            if (disabled) {
                status = (flags & kPermanentlyDisabled) != 0 ? ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED
                                                             : ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED;
                // Disable code 0 with a dirty cache skips the wrong-board state and the
                // cache-problem mark; the dirty state is set further down instead.
                if (!(disableCode == 0 && dirtyCache)) {
                    const DisabledState entry = disabledState(disableCode);
                    state = entry.state;
                    if (entry.cacheProblem) {
                        setNotOk(controller, ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM);
                    }
                }
            }
        }
    }

    // The checks that follow overwrite state in order, so the last matching one wins. Example:
    // flags with both bit 3 and bit 4 set leave the low-battery data loss state.
    if (flags & kValidDataFound) {
        state = ATTR_VALUE_CACHE_STATE_VALID_DATA_FOUND_IN_CACHE;
    }
    if (flags & kLowBatteryDataLoss) {
        state = ATTR_VALUE_CACHE_STATE_ERROR_POSSIBLE_DATA_LOSS_FROM_LOW_BATT;
    }
    if (flags & kErrorDetectedMask) {
        state = ATTR_VALUE_CACHE_STATE_ERROR_DETECTED_RUN_PWB;
    }
    if (flags & kIncompatibleModule) {
        state = ATTR_VALUE_CACHE_STATE_DISABLED_INCOMPATIBLE_CACHE_MODULE;
        setNotOk(controller, ATTR_VALUE_CONTROLLER_STATE_INCOMPATIBLE_CACHE_MODULE_ATTACHED);
    }
    if (flags & kFlashMemoryDetached) {
        publishText(controller, ATTR_NAME_FLASH_MEMORY_DETACHED, ATTR_VALUE_FLASH_MEMORY_DETACHED_TRUE);
    }

    const uint8_t firmwareCache = Schema::replyByte(cacheStatus, FIRMWARE_CACHE_FLAGS);
    const bool canWait = (firmwareCache & 0x04) != 0;
    setBoolean(controller, ATTR_NAME_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM, canWait,
               ATTR_VALUE_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM_TRUE, ATTR_VALUE_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM_FALSE);
    const uint8_t settings = Schema::replyByte(cacheStatus, CACHE_SETTINGS);
    // The wait-for-room setting is published only when the firmware can wait; otherwise it stays
    // removed from the start.
    if (canWait) {
        publishText(controller, ATTR_NAME_WAIT_FOR_CACHE_ROOM,
                    (settings & 0x04) != 0 ? ATTR_VALUE_WAIT_FOR_CACHE_ROOM_TRUE : ATTR_VALUE_WAIT_FOR_CACHE_ROOM_FALSE);
    }
    setBoolean(controller, ATTR_NAME_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE, (firmwareCache & 0x20) != 0,
               ATTR_VALUE_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE_TRUE, ATTR_VALUE_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE_FALSE);
    // Bolmeranti support is the top bit of identify word 184; the installed flag is published only
    // when support is present.
    const bool bolmerantiSupported = (Schema::replyWord32(identify, 184) & 0x80000000u) != 0;
    setBoolean(controller, ATTR_NAME_BOLMERANTI_SUPPORTED, bolmerantiSupported, ATTR_VALUE_BOLMERANTI_SUPPORTED_TRUE,
               ATTR_VALUE_BOLMERANTI_SUPPORTED_FALSE);
    if (bolmerantiSupported) {
        publishText(controller, ATTR_NAME_BOLMERANTI_INSTALLED,
                    (flags & kBolmerantiInstalled) != 0 ? ATTR_VALUE_BOLMERANTI_INSTALLED_TRUE
                                                       : ATTR_VALUE_BOLMERANTI_INSTALLED_FALSE);
    }
    // Dirty cache and then failsafe speed come last, so they override every state set above.
    if (dirtyCache) {
        state = ATTR_VALUE_CACHE_STATE_DISABLED_DIRTY_MOKRIV_CACHE;
    }
    if (isIdentifyControllerExtended(identify) && (Schema::replyWord32(identify, 268) & (1u << 27)) != 0) {
        state = ATTR_VALUE_CACHE_STATE_DEGRADED_MODULE_RUNNING_AT_FAILSAFE_SPEED;
    }
    publishText(controller, ATTR_NAME_CACHE_STATUS, status);
    publishText(controller, ATTR_NAME_CACHE_STATE, state);

    // Size, ratio and battery attributes are cleared before being recomputed, since each publisher
    // below writes only some of them.
    for (const char* name : {ATTR_NAME_CACHE_SIZE_READ, ATTR_NAME_CACHE_SIZE_WRITE, ATTR_NAME_CACHE_SIZE_TOTAL,
                             ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC, ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC, ATTR_NAME_CACHE_RATIO,
                             ATTR_NAME_BATTERY_PACK_COUNT, ATTR_NAME_BATTERY_GOOD_COUNT, ATTR_NAME_BATTERY_STATUS,
                             ATTR_NAME_BATTERY_FAILED_LIST}) {
        controller.removeAttribute(constantText(name));
    }
    publishBatteries(controller, cacheStatus);
    // Read back from the attribute that publishSplitCacheAttributes writes; an absent attribute
    // counts as no split cache.
    const bool splitCache = controller.attributeEquals(ATTR_NAME_HAS_SPLITCACHE, ATTR_VALUE_HAS_SPLITCACHE_TRUE);
    publishCacheModuleMemory(controller, subsystem);

    if (isCacheUsable(controller)) {
        // publishCacheSizes needs the BATTERY_STATUS that publishBatteries set above to size the
        // transformation cache.
        publishCacheSizes(controllerPtr, cacheStatus, identify, featurePages, hasFeaturePages, splitCache);
        publishText(controller, ATTR_NAME_NO_BATTERY_WRITE_CACHE,
                    (settings & 0x02) != 0 ? ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED
                                           : ATTR_VALUE_NO_BATTERY_WRITE_CACHE_DISABLED);
        return;
    }
    // A cache that is not usable gets no cache status, although one was published above.
    controller.removeAttribute(constantText(ATTR_NAME_CACHE_STATUS));
    if (splitCache) {
        publishCacheSizes(controllerPtr, cacheStatus, identify, featurePages, hasFeaturePages, splitCache);
    }
    const Schema::ArrayController* arrayController = dynamic_cast<const Schema::ArrayController*>(&controller);
    const uint32_t parameter = arrayController != nullptr ? arrayController->GetUnidentifiedControllerParameter() : 0;
    const bool powerless = arrayController != nullptr && arrayController->GetUnidentifiedControllerFlag();
    // These overwrite any transformation sizes that publishCacheSizes just set. Example: a
    // parameter of 1024 gives 2048 and 1024 KB.
    controller.setAttribute(Core::AttributePair(ATTR_NAME_TRANSFORMATION_CACHE_SIZE, Common::toString(parameter * 2u)));
    controller.setAttribute(Core::AttributePair(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB, Common::toString(parameter)));
    setBoolean(controller, ATTR_NAME_POWERLESS_TRANSFORMATION_SUPPORT, powerless,
               ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_TRUE, ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_FALSE);
}

std::string ReadArrayControllerInfo::batteryStatusText(ReplyBytes cacheStatus)
{
    const uint16_t packs = Schema::replyWord16(cacheStatus, BATTERY_PACK_COUNT);
    // No packs or no board gives empty text, so no battery status attribute is published.
    if (packs == 0 || Schema::replyByte(cacheStatus, BOARD_PRESENT) == 0) {
        return std::string();
    }
    if (Schema::replyWord16(cacheStatus, FAILED_BATTERIES) != 0) {
        return ATTR_VALUE_BATTERY_STATUS_FAILED;
    }
    // Only the low byte of the flags is read; disable codes 1 and 12 mean not fully charged, and
    // any other disabled case means OK.
    if ((Schema::replyByte(cacheStatus, STATUS_FLAGS) & kDisabledBits) != 0) {
        const uint16_t code = Schema::replyWord16(cacheStatus, DISABLE_CODE);
        return code == 1 || code == 12 ? ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED : ATTR_VALUE_BATTERY_STATUS_OK;
    }
    const int charged = std::popcount(Schema::replyWord16(cacheStatus, CHARGED_BATTERIES));
    // Example with a short map: 2 packs and a charged map of 0x0001 give one charged battery, so
    // the status is not fully charged.
    if (Schema::replyWord32(cacheStatus, BATTERY_MAP_LENGTH) < kBatteryPresentMapMinimumLength) {
        return charged >= packs ? ATTR_VALUE_BATTERY_STATUS_OK : ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED;
    }
    const int present = std::popcount(Schema::replyWord16(cacheStatus, PRESENT_BATTERIES));
    // With the present map, OK needs at least as many charged batteries as present ones; for
    // example, present 0x0003 with charged 0x0003 is OK.
    return present <= charged ? ATTR_VALUE_BATTERY_STATUS_OK : ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED;
}

} // namespace Operations
