// The backup power source and the green backup facility (backup to and
// restore from flash): charge state, backup count, last backup and restore
// times, facility version, hardware error and preservation flags, from the
// cache configuration status reply. The group is erased first in each pass,
// so a controller that no longer reports it shows none of it.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

#include <optional>
#include <string>

namespace Operations {

namespace {

using Core::AttributePair;

// Byte offsets into the cache configuration status reply; each field's width is given at its set
// call below, and PRESERVATION feeds two attributes from one byte.
constexpr std::size_t BACKUP_POWER_STATUS = 232;
constexpr std::size_t TOTAL_BACKUPS = 233;
constexpr std::size_t LAST_BACKUP_TIME = 235;
constexpr std::size_t LAST_RESTORE_TIME = 239;
constexpr std::size_t VERSION_MAJOR = 243;
constexpr std::size_t VERSION_MINOR = 244;
constexpr std::size_t HARDWARE_ERROR = 245;
constexpr std::size_t PRESERVATION = 247;

// Every attribute publishBackupPowerStatus may write; all of them are removed at the start of each
// pass.
constexpr const char* kGroup[] = {
    ATTR_NAME_BACKUP_POWER_STATUS,
    ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS,
    ATTR_NAME_LAST_BACKUP_TIME,
    ATTR_NAME_LAST_RESTORE_TIME,
    ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR,
    ATTR_NAME_GREEN_BACKUP_VERSION_MINOR,
    ATTR_NAME_BACKUP_HARDWARE_ERROR,
    ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE,
    ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET,
};

// Codes 0 to 7 index kStatus; any larger code yields an empty string, which the set call below
// still stores.
std::string backupPowerStatusText(uint64_t code)
{
    static constexpr const char* kStatus[] = {
        ATTR_VALUE_BACKUP_POWER_STATUS_UNINITIALIZED, ATTR_VALUE_BACKUP_POWER_STATUS_DISCONNECTED,
        ATTR_VALUE_BACKUP_POWER_STATUS_CHARGING,      ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED,
        ATTR_VALUE_BACKUP_POWER_STATUS_NOT_CHARGED,   ATTR_VALUE_BACKUP_POWER_STATUS_HOT_REMOVED,
        ATTR_VALUE_BACKUP_POWER_STATUS_CHARGE_TIMEOUT, ATTR_VALUE_BACKUP_POWER_STATUS_FAILURE,
    };
    return code < sizeof(kStatus) / sizeof(kStatus[0]) ? kStatus[code] : "";
}

// The lowest set bit of the low byte names the error.
const char* hardwareErrorText(uint64_t word)
{
    static constexpr const char* kErrors[] = {
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_NOT_RESPONDING,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_REGION_ERROR,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_ENABLE_PROTECTION_ERROR,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_NAND_FLASH_CLEANUP_ERROR,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_SET_PRESERVATION_ERROR,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_CHARGE_START_ERROR,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_CHECK_PRESERVATION_ERROR,
        ATTR_VALUE_BACKUP_HARDWARE_ERROR_NAND_ERASE_ERROR,
    };
    // A zero word is the only no-error case; a nonzero word whose low byte is zero, such as
    // 0x0100, falls through to unknown. Example: 0x0006 has bit 1 as its lowest set bit, giving
    // REGION_ERROR.
    if (word == 0) {
        return ATTR_VALUE_BACKUP_HARDWARE_ERROR_NO_ERROR;
    }
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((word >> bit) & 1u) {
            return kErrors[bit];
        }
    }
    return ATTR_VALUE_BACKUP_HARDWARE_ERROR_UNKNOWN_ERROR;
}

} // namespace

void ReadArrayControllerInfo::publishBackupPowerStatus(Core::DevicePtr controller, ReplyBytes cacheStatus)
{
    // Removal comes before the support check, so a controller whose support flag is no longer true
    // keeps none of the group.
    for (const char* name : kGroup) {
        controller->removeAttribute(constantText(name));
    }
    // The flag is written by publishSplitCacheAttributes, and is true only when read from the
    // split-cache feature page.
    if (!controller->isAttributeTrue(ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED)) {
        return;
    }
    // Each attribute needs its field inside the bytes received.
    const auto set = [&](const char* name, std::size_t offset, unsigned int width, auto text) {
        // A field outside the received bytes yields no value, so that attribute stays removed.
        if (const std::optional<uint64_t> value = replyField(cacheStatus, offset, width)) {
            // The std::string conversion accepts both the const char* and the std::string results
            // of the text functions.
            controller->setAttribute(AttributePair(name, std::string(text(*value))));
        }
    };
    set(ATTR_NAME_BACKUP_POWER_STATUS, BACKUP_POWER_STATUS, 1, backupPowerStatusText);
    set(ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS, TOTAL_BACKUPS, 2,
        [](uint64_t v) { return Common::toString(static_cast<unsigned short>(v)); });
    // The two times are read as 4-byte fields and published as unsigned decimal numbers, with no
    // unit conversion.
    const auto word32 = [](uint64_t v) { return Common::toString(static_cast<unsigned int>(v)); };
    set(ATTR_NAME_LAST_BACKUP_TIME, LAST_BACKUP_TIME, 4, word32);
    set(ATTR_NAME_LAST_RESTORE_TIME, LAST_RESTORE_TIME, 4, word32);
    // Version bytes are narrowed to unsigned char and passed to toDecimalString.
    const auto byte = [](uint64_t v) {
        const unsigned char value = static_cast<unsigned char>(v);
        return Common::toDecimalString(value);
    };
    set(ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR, VERSION_MAJOR, 1, byte);
    set(ATTR_NAME_GREEN_BACKUP_VERSION_MINOR, VERSION_MINOR, 1, byte);
    set(ATTR_NAME_BACKUP_HARDWARE_ERROR, HARDWARE_ERROR, 2, hardwareErrorText);
    set(ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE, PRESERVATION, 1, [](uint64_t v) {
        // Bit 0 of the preservation byte is the enable flag; bit 1, read by the next call, is the
        // set flag. Example: 0x02 publishes enable FALSE and set TRUE.
        return (v & 1u) != 0 ? ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_TRUE
                             : ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_FALSE;
    });
    set(ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET, PRESERVATION, 1, [](uint64_t v) {
        return (v & 2u) != 0 ? ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_TRUE
                             : ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_FALSE;
    });
}

} // namespace Operations
