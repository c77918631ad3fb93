/*
 * Derives controller-level attributes from the identify reply, from per-logical-drive sense
 * commands and from the device tree below the controller. publishDisabledConfigStatus decodes
 * status bits of identify bytes 30 and 114 and the word at 234. publishAbnormalLogicalDriveState
 * and checkLogicalDriveRaidLevels query logical drives one number at a time through the
 * controller's BMICDevice side, up to its maximum logical drive count. publishDeviceCounts walks
 * arrays, logical drives and physical drives found by type through findByType. It and
 * publishAbnormalLogicalDriveState remove attributes before deciding, so a value appears only when
 * this pass finds it.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <algorithm>

namespace Operations {

namespace {

// A fault tolerance above 20 makes checkLogicalDriveRaidLevels fail and mark the controller as
// needing an updated version.
constexpr uint8_t kHighestKnownFaultTolerance = 20;

// Every present device at or below the start whose type is the given one.
Core::DeviceList findByType(Core::DevicePtr start, const char* type)
{
    Core::DeviceList found;
    // A null start gives an empty list; otherwise the finder matches the type attribute, searching
    // downward from the start.
    if (!start) {
        return found;
    }
    Core::DeviceFinder finder(start);
    finder.addAttribute(typeCriterion(type));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

// The disabled-configuration status of the identify reply: later tests win.
const char* disabledConfigStatus(ReplyBytes identify)
{
    // Later tests overwrite earlier ones, while each else-if chain keeps its lowest bit. Byte 30 =
    // 0x24 ends as max volumes reached, not unsupported config, and 0x60 gives max volumes rather
    // than max drives. Any ZMR bit in the word at 234 overrides every byte-based result.
    const char* status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_OK;
    const uint8_t config = Schema::replyByte(identify, 30);
    if (config & 0x04) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_CONFIG;
    }
    if (config & 0x20) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_VOLUMES_REACHED;
    } else if (config & 0x40) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_PDRIVES_REACHED;
    } else if (config & 0x80) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_NOT_BACKWARDS_COMPATIBLE;
    }
    const uint8_t raid = Schema::replyByte(identify, 114);
    // Either bit 3 or bit 4 of byte 114 marks an unsupported parity RAID.
    if (raid & 0x18) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_PARITY_RAID;
    }
    if (raid & 0x40) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_REDUNDANT_PATHS_NOT_SUPPORTED;
    }
    const uint16_t zmr = Schema::replyWord16(identify, 234);
    if (zmr & (1u << 2)) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_EXPANDER_FOUND_ON_ZMR;
    } else if (zmr & (1u << 3)) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_EXCEEDED_ZMR_MAX_VOLUMES;
    } else if (zmr & (1u << 4)) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_BAD_VOLUME_POS_ON_ZMR;
    } else if (zmr & (1u << 5)) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_ZMR_RAID;
    } else if (zmr & (1u << 6)) {
        status = ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_BAD_DRIVE_INDEX_ON_ZMR;
    }
    return status;
}

bool isEncrypted(const Core::DevicePtr& logicalDrive)
{
    return hasValue(*logicalDrive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON);
}

bool belongsToCacheArray(const Core::DevicePtr& drive)
{
    // Looks at the arrays associated with the drive as a data drive; a drive with no such
    // association is not a cache drive.
    const Common::shared_ptr<Core::DeviceAssociation> arrays = drive->GetAssociation(ASSOCIATION_DATA_DRIVE);
    if (!arrays) {
        return false;
    }
    for (Core::DeviceIterator it = arrays->devicesBegin(); it != arrays->devicesEnd(); ++it) {
        if (*it && hasValue(**it, ATTR_NAME_ARRAY_TYPE, ATTR_VALUE_ARRAY_TYPE_CACHE)) {
            return true;
        }
    }
    return false;
}

void publishCount(Core::Device& controller, const char* name, uint16_t count)
{
    publishText(controller, name, Common::toString(count));
}

} // namespace

Common::list<Core::DevicePtr> findArrays(Core::DevicePtr start)
{
    // Every array device found at or below start, by type.
    return findByType(start, ATTR_VALUE_TYPE_ARRAY);
}

void ReadArrayControllerInfo::publishDisabledConfigStatus(Core::DevicePtr controllerPtr, ReplyBytes identify)
{
    Core::Device& controller = *controllerPtr;
    const uint16_t zmr = Schema::replyWord16(identify, 234);
    // The unsupported-SAS flag is always published as true or false, while the R5-without-cache
    // flag is only ever published as true.
    publishText(controller, ATTR_NAME_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES,
                (zmr & (1u << 9)) != 0 ? ATTR_VALUE_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES_TRUE
                                       : ATTR_VALUE_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES_FALSE);
    if (zmr & (1u << 10)) {
        publishText(controller, ATTR_NAME_CONTROLLER_HAS_R5_WITHOUT_CACHE, ATTR_VALUE_CONTROLLER_HAS_R5_WITHOUT_CACHE_TRUE);
    }
    publishText(controller, ATTR_NAME_CONTROLLER_DISABLED_CONFIG_STATUS, disabledConfigStatus(identify));
}

void ReadArrayControllerInfo::publishAbnormalLogicalDriveState(Core::DevicePtr controllerPtr, ReplyBytes identify,
                                                               uint32_t logicalDriveCount)
{
    Core::Device& controller = *controllerPtr;
    // Removed first so the flag returns only when this pass finds an abnormal drive or bit 11 of
    // the identify word at 234 is set.
    controller.removeAttribute(constantText(ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE));
    bool found = false;
    BMICDevice* transport = dynamic_cast<BMICDevice*>(&controller);
    // No drive is queried when the count is zero or the controller is not a BMICDevice.
    if (logicalDriveCount != 0 && transport != nullptr) {
        const uint16_t limit = transport->getMaxLogicalDrives();
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> command(0);
        // Drive numbers are queried from 0 up to the maximum, and the loop stops at the first hit.
        // A failed command or read counts as not found. A status value of 6 or 7 at reply offset 0
        // counts as abnormal.
        for (uint16_t number = 0; number < limit && !found; ++number) {
            command.retarget(number);
            uint64_t status = 0;
            found = command.execute(*transport) && command.readReply(0, 1, status) && (status == 6 || status == 7);
        }
    }
    if (found || (Schema::replyWord16(identify, 234) & (1u << 11)) != 0) {
        publishText(controller, ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE,
                    ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE);
    }
}

bool ReadArrayControllerInfo::checkLogicalDriveRaidLevels(Core::DevicePtr controllerPtr, uint32_t logicalDriveCount)
{
    Core::Device& controller = *controllerPtr;
    BMICDevice* transport = dynamic_cast<BMICDevice*>(&controller);
    // Without a BMICDevice nothing can be checked, and the levels pass.
    if (transport == nullptr) {
        return true;
    }
    const uint16_t limit = transport->getMaxLogicalDrives();
    uint32_t seen = 0;
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> command(0);
    // The scan stops once logicalDriveCount existing drives are seen: with 2 drives at numbers 0
    // and 5, numbers 6 and up are not queried.
    for (uint16_t number = 0; number < limit && seen < logicalDriveCount; ++number) {
        command.retarget(number);
        uint64_t exists = 0;
        uint64_t faultTolerance = 0;
        // A failed command or read, or a zero exists field (2 bytes at 10), skips the number
        // without counting it.
        if (!command.execute(*transport) || !command.readReply(10, 2, exists) || exists == 0) {
            continue;
        }
        ++seen;
        // The first drive with fault tolerance above 20 marks an ArrayController as not OK and
        // returns false at once.
        if (command.readReply(82, 1, faultTolerance) && faultTolerance > kHighestKnownFaultTolerance) {
            if (Schema::ArrayController* arrayController = dynamic_cast<Schema::ArrayController*>(&controller)) {
                arrayController->SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_NEED_UPDATED_STORAGEMOD_VERSION);
            }
            return false;
        }
    }
    return true;
}

void ReadArrayControllerInfo::publishDeviceCounts(Core::DevicePtr controllerPtr)
{
    Core::Device& controller = *controllerPtr;
    // Count attributes are removed first, so those published conditionally below stay absent when
    // their condition fails.
    for (const char* name : {ATTR_NAME_ARRAY_COUNT, ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT,
                             ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT, ATTR_NAME_CACHE_ARRAY_COUNT,
                             ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT, ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT,
                             ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT, ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT,
                             ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT, ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT,
                             ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT}) {
        controller.removeAttribute(constantText(name));
    }

    uint16_t arrays = 0;
    uint16_t cacheArrays = 0;
    uint16_t encryptedDrives = 0;
    // An array with at least one encrypted logical drive adds every set bit of its data drive map
    // to the encrypted drive count.
    for (const Core::DevicePtr& array : findArrays(controllerPtr)) {
        ++arrays;
        if (hasValue(*array, ATTR_NAME_ARRAY_TYPE, ATTR_VALUE_ARRAY_TYPE_CACHE)) {
            ++cacheArrays;
        }
        const Core::DeviceList logicalDrives = findByType(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE);
        const bool encrypted = std::any_of(logicalDrives.begin(), logicalDrives.end(), isEncrypted);
        Schema::Array* schemaArray = dynamic_cast<Schema::Array*>(array.get());
        if (encrypted && schemaArray != nullptr) {
            encryptedDrives = static_cast<uint16_t>(encryptedDrives + schemaArray->GetDataDriveMap().countSet());
        }
    }

    uint16_t dataLogical = 0;
    uint16_t cachedDataLogical = 0;
    uint16_t cacheLogical = 0;
    uint16_t encryptedDataLogical = 0;
    const Core::DeviceList logicalDrives = findByType(controllerPtr, ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    for (const Core::DevicePtr& drive : logicalDrives) {
        // A logical drive without a type attribute is skipped for all counts, including the cached
        // one.
        if (!drive->hasAttribute(constantText(ATTR_NAME_LOGICAL_DRIVE_TYPE))) {
            continue;
        }
        if (hasValue(*drive, ATTR_NAME_LOGICAL_DRIVE_TYPE, ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA)) {
            ++dataLogical;
            if (isEncrypted(drive)) {
                ++encryptedDataLogical;
            }
        } else if (hasValue(*drive, ATTR_NAME_LOGICAL_DRIVE_TYPE, ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE)) {
            ++cacheLogical;
        }
        // The cached count includes any typed drive with the accelerator enabled, whether data or
        // cache.
        if (hasValue(*drive, ATTR_NAME_ARRAY_ACCELERATOR, ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED)) {
            ++cachedDataLogical;
        }
    }
    publishCount(controller, ATTR_NAME_ARRAY_COUNT, arrays);
    publishCount(controller, ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT, dataLogical);
    publishCount(controller, ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT, cachedDataLogical);
    publishCount(controller, ATTR_NAME_CACHE_ARRAY_COUNT, cacheArrays);
    publishCount(controller, ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT, cacheLogical);
    publishCount(controller, ATTR_NAME_ENCRYPTED_DATA_LOGICAL_DRIVE_COUNT, encryptedDataLogical);
    // The error is removed and then raised only when more than one cache array exists.
    controller.removeAttribute(constantText(ATTR_NAME_CACHE_ARRAY_COUNT_ERROR));
    if (cacheArrays > 1) {
        publishText(controller, ATTR_NAME_CACHE_ARRAY_COUNT_ERROR, ATTR_VALUE_CACHE_ARRAY_COUNT_ERROR_TRUE);
    }

    uint16_t dataPhysical = 0;
    uint16_t cachePhysical = 0;
    uint16_t sparePhysical = 0;
    uint16_t unassigned = 0;
    uint16_t hbaMode = 0;
    for (const Core::DevicePtr& drive : findByType(controllerPtr, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        const std::string type = drive->getAttributeString(constantText(ATTR_NAME_DRIVE_TYPE));
        const bool exposed = hasValue(*drive, ATTR_NAME_DRIVE_EXPOSED_TO_OS, ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE);
        // Data drives are split by cache-array membership. Pending HBA-mode drives count toward
        // HBA mode only when exposed to the OS. Unassigned drives always count as unassigned, and
        // also toward HBA mode when exposed. For example, two unassigned drives (one exposed) plus
        // one HBA-mode drive give unassigned 2 and HBA mode 2.
        if (type == ATTR_VALUE_DRIVE_TYPE_DATA) {
            ++(belongsToCacheArray(drive) ? cachePhysical : dataPhysical);
        } else if (type == ATTR_VALUE_DRIVE_TYPE_SPARE) {
            ++sparePhysical;
        } else if (type == ATTR_VALUE_DRIVE_TYPE_HBA_MODE) {
            ++hbaMode;
        } else if (type == ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING) {
            hbaMode = static_cast<uint16_t>(hbaMode + (exposed ? 1 : 0));
        } else if (type == ATTR_VALUE_DRIVE_TYPE_UNASSIGNED) {
            ++unassigned;
            hbaMode = static_cast<uint16_t>(hbaMode + (exposed ? 1 : 0));
        }
    }
    publishCount(controller, ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT, dataPhysical);
    publishCount(controller, ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT, cachePhysical);
    publishCount(controller, ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT, sparePhysical);
    publishCount(controller, ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT, unassigned);
    publishCount(controller, ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT, hbaMode);
    // The encryption drive count is published only while encryption is enabled.
    if (hasValue(controller, ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE)) {
        publishCount(controller, ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT, encryptedDrives);
    }

    controller.removeAttribute(constantText(ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING));
    // The warning needs no-battery write cache enabled, a battery status other than OK, SSD
    // caching enabled with a version other than "1", and at least one logical drive with
    // write-back policy. Logical drives lacking a type attribute are included in that last test.
    if (hasValue(controller, ATTR_NAME_NO_BATTERY_WRITE_CACHE, ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED)
        && !hasValue(controller, ATTR_NAME_BATTERY_STATUS, ATTR_VALUE_BATTERY_STATUS_OK)
        && hasValue(controller, ATTR_NAME_SSD_CACHING_ENABLED, ATTR_VALUE_SSD_CACHING_ENABLED_TRUE)
        && controller.getAttributeString(constantText(ATTR_NAME_SSD_CACHING_VERSION)) != "1") {
        const bool writeBack = std::any_of(logicalDrives.begin(), logicalDrives.end(), [](const Core::DevicePtr& drive) {
            return hasValue(*drive, ATTR_NAME_CACHE_WRITE_POLICY, ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK);
        });
        if (writeBack) {
            publishText(controller, ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING, ATTR_VALUE_SSD_CACHING_NOBATTERY_WARNING_TRUE);
        }
    }
}

} // namespace Operations
