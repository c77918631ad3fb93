// The logical drive's status reply: status, encryption, multi-domain path
// state, rebuild / expansion / parity-initialisation progress, media-exchange
// and expand-failure flags, missing drives and spare status. During a
// rebuild the physical drives being rebuilt, or waiting for it, are marked
// in their own status.
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/operations/arrayInfo/readExpandRebuildInfo.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/logicalDriveInfo/replyArrays.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include <cstring>
#include <optional>

namespace Operations {

namespace {

using namespace ReplyFields;

// _LOGICAL_DRIVE_STATUS.
constexpr std::size_t kMissingDrives = 5;
// Byte offsets into the logical-drive status reply; each is read through the bounds-checked
// accessors, so a reply that ends before an offset leaves that attribute out.
constexpr std::size_t kSpareFlags = 498;
constexpr std::size_t kMediaExchangeReady = 535;
constexpr std::size_t kExpandFailed = 537;
constexpr std::size_t kRebuildingByte = 987;
constexpr std::size_t kRebuildingWord = 1002;
constexpr std::size_t kEncryptionFlags = 1026;
constexpr std::size_t kPathFlags = 1027;
constexpr std::size_t kHeaderLength = 1044;
constexpr std::size_t kDataKeys = 1051;
// The header length must reach 1052 before the data-key byte at 1051 is read.
constexpr uint32_t kDataKeysValid = 1052;
// These values in the rebuilding byte or word mean that no drive index is named there.
constexpr uint8_t kNoRebuildingByte = 0xFF;
constexpr uint16_t kNoRebuildingWord = 0xFFFF;
// _LOGICAL_DRIVE_CONFIG byte 87 bit 2: an SSD-cache logical drive.
constexpr std::size_t kConfigFlags = 87;
// Read from a fresh configuration reply in publishEncryption, not from the status reply.
constexpr uint8_t kSsdCacheDrive = 0x04;

// True only when there is a controller and it holds the attribute with the true value that
// booleanValue gives for that name.
bool controllerFlag(const Core::DevicePtr& controller, const char* name)
{
    return controller && controller->attributeEquals(name, booleanValue(name, true));
}

// For example, bits 0x0A give true for bit 1 and false for bit 2.
void setBooleanFlag(Core::Device& device, const char* name, uint8_t bits, unsigned bit)
{
    setFlag(device, name, ((bits >> bit) & 1) != 0);
}

// Nothing is set when the value is absent, so an attribute erased beforehand stays absent.
void publishPercent(Core::Device& device, const char* name, std::optional<double> percent)
{
    if (percent) {
        device.setAttribute(Core::AttributePair(name, Common::toString(*percent)));
    }
}

void publishBlocks(Core::Device& device, const char* name, std::optional<uint64_t> left)
{
    if (left) {
        device.setAttribute(Core::AttributePair(name, Common::toString(static_cast<unsigned long long>(*left))));
    }
}

// Zero and negative values give 0 blocks.
uint64_t attributeBlocks(const Core::Device& device, const char* name)
{
    const long long value = attributeAsLongLong(device, name);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

// The reply record as the drive-map extractors take it.
Common::copy_ptr<_LOGICAL_DRIVE_STATUS> statusRecord(ReplyBytes status)
{
    // The buffer is at least the size of the full record, and larger when the reply is longer. The
    // true reply length is passed to the extractors separately.
    Common::copy_ptr<_LOGICAL_DRIVE_STATUS> record =
        Common::copy_ptr<_LOGICAL_DRIVE_STATUS>::raw(status.size() > sizeof(_LOGICAL_DRIVE_STATUS)
                                                         ? status.size()
                                                         : sizeof(_LOGICAL_DRIVE_STATUS));
    // An empty reply copies nothing, so its data pointer is never handed to memcpy.
    if (!status.empty()) {
        std::memcpy(record.bytes(), status.data(), status.size());
    }
    return record;
}

Core::DevicePtr physicalDriveAt(const Core::DevicePtr& controller, uint16_t index)
{
    // Searches down from the controller for the physical drive whose device number, as decimal
    // text, equals the index.
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    finder.addAttribute(
        Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, Common::toString(static_cast<unsigned int>(index))));
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

// Encryption state, with the key flags of an encrypted data drive.
void publishEncryption(Schema::LogicalDrive& drive, ReplyBytes status)
{
    // Without the encryption byte, no encryption attribute is set at all.
    const std::optional<uint8_t> flags = byteAt(status, kEncryptionFlags);
    if (!flags) {
        return;
    }
    const bool encrypted = (*flags & 0x01) != 0;
    drive.setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION,
                                           encrypted ? ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON
                                                     : ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_OFF));
    // Whether it is an SSD-cache logical drive: its configuration, read
    // again; a failed read counts as a data drive.
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(Schema::GetDriveNumberAttribute(drive));
    Core::OperationReturn local(ATTR_VALUE_STATUS_SUCCESS);
    executeCommandAndPublishStatus(config, drive, local);
    // A failed configuration read counts as flags 0, so the drive is treated as a data drive.
    const uint8_t configFlags = local.isSuccess() ? byteAt(receivedReply(config), kConfigFlags).value_or(0) : 0;
    // Key-wait, rekey and encode flags are published only for encrypted drives that are not
    // SSD-cache drives.
    if (!encrypted || (configFlags & kSsdCacheDrive) != 0) {
        return;
    }
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, *flags, 1);
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT, *flags, 2);
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING, *flags, 3);
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING, *flags, 4);
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING, *flags, 5);
    const std::optional<uint32_t> header = word32At(status, kHeaderLength);
    const std::optional<uint8_t> keys = byteAt(status, kDataKeys);
    // A header shorter than 1052 or a missing key byte stops after the encode flags.
    if (!header || *header < kDataKeysValid || !keys) {
        return;
    }
    static const char* const kVolatileStatus[] = {
        ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_NO_OP,
        ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_BACKUP_IN_PROGRESS,
        ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_BACKUP_AND_SET_IN_PROGRESS,
        ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_RESTORE_IN_PROGRESS,
        ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_DELETE_IN_PROGRESS,
    };
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, *keys, 0);
    setBooleanFlag(drive, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP, *keys, 1);
    // Bits 2 to 4 hold the status code. For example, keys 0x0D give bit 0 set (volatile), bit 1
    // clear and code 3, the restore text. Codes 5 to 7 fall back to the no-op text.
    const unsigned code = (*keys >> 2) & 0x07;
    drive.setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS,
                                           code < 5 ? kVolatileStatus[code] : kVolatileStatus[0]));
}

// The rebuild steps: the drives being rebuilt and waiting, blocks left,
// percent complete and the fault-tolerance progress.
void publishRebuildProgress(Schema::LogicalDrive& drive, ReplyBytes status, std::optional<uint64_t> left)
{
    const Core::DevicePtr controller = findParentController(drive.GetSharedSelf());
    const Common::copy_ptr<_LOGICAL_DRIVE_STATUS> record = statusRecord(status);
    // The map is built from the padded record but told only the reply's real length.
    const DriveMaps::RebuildProgressDrives rebuildMap(drive, record, status.size());

    // The drive under rebuild: named by index, else every drive whose byte
    // in the per-drive rebuild array says it is on its way (1 to 99).
    const std::optional<uint8_t> byIndex = byteAt(status, kRebuildingByte);
    const std::optional<uint16_t> byWord = word16At(status, kRebuildingWord);
    // The rebuilding byte takes precedence, then the 16-bit word; the per-drive array is consulted
    // only when both are absent or say no drive.
    if (byIndex && *byIndex != kNoRebuildingByte) {
        ReadLogicalDriveInfo::markRebuildingDrives(controller, *byIndex, rebuildMap);
    } else if (byWord && *byWord != kNoRebuildingWord) {
        ReadLogicalDriveInfo::markRebuildingDrives(controller, *byWord, rebuildMap);
    } else {
        const DriveArrays::RebuildingDrives perDrive(drive, status.data(), status.size());
        // This array has entries only on controllers of more than 128 physical drives, so on other
        // controllers the loop does not run.
        for (uint64_t n = 0; n < perDrive.entryCount(); ++n) {
            const uint32_t progress = perDrive.entry(n).value_or(0);
            // Progress values of 0 and of 100 or more are skipped, so drives that have not started
            // or have finished are not marked.
            if (progress >= 1 && progress <= 99) {
                ReadLogicalDriveInfo::markRebuildingDrives(controller, static_cast<uint16_t>(n), rebuildMap);
            }
        }
    }

    publishBlocks(drive, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, left);
    // No blocks-left value means no rebuild percentage, and then no fault-tolerance percentage
    // either.
    const std::optional<double> percent =
        left ? ReadExpandRebuildInfo::percentComplete(attributeBlocks(drive, ATTR_NAME_BLOCKS_PER_DRIVE), *left)
             : std::nullopt;
    publishPercent(drive, ATTR_NAME_REBUILD_PERCENT_COMPLETE, percent);

    // Each drive the rebuild no longer needs counts as a full share of the
    // fault tolerance, the one under rebuild by its own progress.
    const uint16_t tolerance = attributeAsUnsignedShort(drive, ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE);
    const uint64_t pending = rebuildMap.countSet();
    // Example: tolerance 2, pending 1 and percent 40 give 100 / 2 × (2 − 1) + 40 / 2 = 70.
    // Requiring a nonzero tolerance of at least the pending count avoids a division by zero and a
    // negative result.
    if (percent && tolerance != 0 && tolerance >= pending) {
        const double r = tolerance;
        const double ft = 100.0 / r * (r - static_cast<double>(pending)) + *percent / r;
        publishPercent(drive, ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, ft);
    }
}

} // namespace

// Sets the drive at the index to rebuilding and every other OK drive whose bit is set in the map
// to rebuild wait. Drives already in another state are left as they are. A null controller changes
// nothing.
void ReadLogicalDriveInfo::markRebuildingDrives(Core::DevicePtr controller, uint16_t index, const DriveMap& rebuildMap)
{
    if (!controller) {
        return;
    }
    if (const Core::DevicePtr rebuilding = physicalDriveAt(controller, index)) {
        rebuilding->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_REBUILDING));
    }
    // firstSet returns the next set bit at or after its argument; a negative value ends the loop.
    for (int64_t bit = rebuildMap.firstSet(); bit >= 0; bit = rebuildMap.firstSet(static_cast<uint64_t>(bit) + 1)) {
        // The index drive is skipped because it was marked as rebuilding above; bits beyond 0xFFFF
        // cannot be a 16-bit device number.
        if (static_cast<uint64_t>(bit) == index || bit > 0xFFFF) {
            continue;
        }
        const Core::DevicePtr waiting = physicalDriveAt(controller, static_cast<uint16_t>(bit));
        if (waiting && waiting->attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK)) {
            waiting->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_REBUILD_WAIT));
        }
    }
}

void ReadLogicalDriveInfo::publishStatusAttributes(Schema::LogicalDrive& drive, ReplyBytes status)
{
    const Core::DevicePtr controller = findParentArrayController(drive.GetSharedSelf());

    // The status is set only when the reply has byte 0 and the text is not empty; otherwise the
    // earlier status attribute stays.
    if (byteAt(status, 0)) {
        const std::string text = Schema::GetLogicalDriveStatusText(status);
        if (!text.empty()) {
            drive.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, text));
        }
    }
    if (controllerFlag(controller, ATTR_NAME_ENCRYPTION_ENABLED)) {
        publishEncryption(drive, status);
    }
    if (controllerFlag(controller, ATTR_NAME_MULTI_PATH_SUPPORTED)) {
        if (const std::optional<uint8_t> path = byteAt(status, kPathFlags)) {
            drive.setAttribute(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_STATUS,
                                                   (*path & 0x02) != 0 ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                                       : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        }
    }

    // Computed before the erase, and used by whichever branch matches the current status.
    const std::optional<uint64_t> left = ReadExpandRebuildInfo::blocksLeft(status);
    // All progress attributes are cleared so that only the branch matching the current status
    // publishes any.
    erase(drive, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, ATTR_NAME_REBUILD_PERCENT_COMPLETE,
                  ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, ATTR_NAME_EXPAND_PERCENT_COMPLETE,
                  ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED});
    // This is the status just set from this reply, or the earlier one if none was set.
    const std::string now = drive.getAttributeString(ATTR_NAME_STATUS);
    if (now == ATTR_VALUE_STATUS_RECOVERING) {
        publishRebuildProgress(drive, status, left);
    } else if (now == ATTR_VALUE_STATUS_READY_FOR_RECOVERY) {
        publishBlocks(drive, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, left);
        publishPercent(drive, ATTR_NAME_REBUILD_PERCENT_COMPLETE, 0.0);
    } else if (now == ATTR_VALUE_STATUS_EXPANDING || now == ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING ||
               now == ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION) {
        // Expansion progress is measured against the usable blocks, while rebuild and parity
        // progress use the blocks per drive.
        publishBlocks(drive, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, left);
        if (left) {
            publishPercent(drive, ATTR_NAME_EXPAND_PERCENT_COMPLETE,
                           ReadExpandRebuildInfo::percentComplete(
                               attributeBlocks(drive, ATTR_NAME_USEABLE_BLOCKS), *left));
        }
    } else if (now == ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION) {
        publishBlocks(drive, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, left);
        publishPercent(drive, ATTR_NAME_EXPAND_PERCENT_COMPLETE, 0.0);
    } else if (now == ATTR_VALUE_STATUS_RPI_IN_PROGRESS && left) {
        // Held as a double, not as its text.
        const uint64_t total = attributeBlocks(drive, ATTR_NAME_BLOCKS_PER_DRIVE);
        if (const std::optional<double> percent = ReadExpandRebuildInfo::percentComplete(total, *left)) {
            drive.setAttribute(Core::AttributePair(ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED,
                                                   Core::AttributeValue(*percent)));
        }
    }

    // Both flags are cleared on each read and set only for a nonzero byte; a missing byte counts
    // as 0.
    erase(drive, {ATTR_NAME_MEDIA_EXCHANGE_READY, ATTR_NAME_EXPAND_FAILURE});
    if (byteAt(status, kMediaExchangeReady).value_or(0) != 0) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_MEDIA_EXCHANGE_READY, ATTR_VALUE_MEDIA_EXCHANGE_READY_TRUE));
    }
    if (byteAt(status, kExpandFailed).value_or(0) != 0) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_EXPAND_FAILURE, ATTR_VALUE_EXPAND_FAILURE_TRUE));
    }

    // This replaces the status after the progress branches have run, so progress published under
    // the earlier status stays. It relies on the caching association set by the cache publishers
    // earlier in the visit.
    if (!controllerFlag(controller, ATTR_NAME_SSD_CACHING_SUPPORTED) &&
        !drive.attributeEquals(ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_NONE)) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER));
    }
    if (controllerFlag(controller, ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED)) {
        setNumber(drive, ATTR_NAME_MISSING_DRIVE_COUNT, word16At(status, kMissingDrives));
    }
}

void ReadLogicalDriveInfo::publishSpareStatusAttributes(Schema::LogicalDrive& drive, ReplyBytes status)
{
    // Without the spare byte, no spare flag is published.
    const std::optional<uint8_t> flags = byteAt(status, kSpareFlags);
    if (!flags) {
        return;
    }
    // Bits 0 to 5 are published only when the experimental capability is on.
    if (IsCapabilityEnabled(CapabilityFlag::Experimental)) {
        // One bit each, in the order the names are listed.
        static const char* const kSpareNames[] = {
            ATTR_NAME_VOLUME_SPARE_STATUS_DESIGNATED,          ATTR_NAME_VOLUME_SPARE_STATUS_REBUILDING,
            ATTR_NAME_VOLUME_SPARE_STATUS_SPARE_REBUILT,       ATTR_NAME_VOLUME_SPARE_STATUS_ONLINE_SPARE_FAILED,
            ATTR_NAME_VOLUME_SPARE_STATUS_ACTIVATED,           ATTR_NAME_VOLUME_SPARE_STATUS_AVAILABLE_FOR_ACTIVATION,
        };
        for (unsigned bit = 0; bit < 6; ++bit) {
            setBooleanFlag(drive, kSpareNames[bit], *flags, bit);
        }
    }
    const Core::DevicePtr controller = findParentController(drive.GetSharedSelf());
    // Bits 6 and 7 depend only on the controller's predictive spare rebuild setting, not on the
    // experimental capability.
    if (controller &&
        controller->attributeEquals(ATTR_NAME_PREDICTIVE_SPARE_REBUILD, ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED)) {
        setBooleanFlag(drive, ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE, *flags, 6);
        setBooleanFlag(drive, ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE, *flags, 7);
    }
}

} // namespace Operations
