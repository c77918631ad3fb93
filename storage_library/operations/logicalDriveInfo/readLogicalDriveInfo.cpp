/*
 * Fills in a logical drive's attributes from controller replies. The top-down visit first erases
 * the erase-state, state, backup and boot attributes. It then reads the drive's configuration,
 * then its status, then its erase progress (only while the status reads as an erase in progress)
 * and finally the surface status, handing each reply to the publishers. Each later read runs only
 * while the shared result is still a success. The bottom-up visit only works out the split-mirror
 * type. Both visits end by setting the boot target, and only on success.
 */
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/driveInfo/sanitize.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

namespace {

// Configuration byte 87.
constexpr std::size_t kConfigFlags = 87;
// Bits of configuration byte 87. 0x04 makes logicalDriveTypeText return the cache type before any
// other check; 0x02 marks this drive as the hidden half of a split mirror.
constexpr uint8_t kHiddenSplitMirrorHalf = 0x02;
constexpr uint8_t kSsdCacheDrive = 0x04;

// Erase-state reply: the position of the logical-drive words (valid when
// the header length exceeds its place), their count and the header length.
constexpr std::size_t kEraseLogicalDriveArray = 4;
// Field widths as read below: the position is 4 bytes at byte 4, the count 2 bytes at byte 10 and
// the header length 4 bytes at byte 16.
constexpr std::size_t kEraseLogicalDriveCount = 10;
constexpr std::size_t kEraseHeaderLength = 16;

using ReplyFields::receivedReply;

// A drive without a parent gets an empty pointer, so the parent and other-half lookups are handed
// null instead of a pointer to a detached device.
Core::DevicePtr selfOf(Core::Device& device)
{
    return device.HasParent() ? device.GetSharedSelf() : Core::DevicePtr();
}

const char* erasePatternText(uint16_t entry)
{
    // Bits 5 to 7 of the entry pick the pattern; for example, entry 0x61 gives (0x61 >> 5) & 7 =
    // 3, pattern 4. Value 7 falls back to pattern 2, the same text as value 1.
    switch ((entry >> 5) & 0x07) {
    case 0: return ATTR_VALUE_ERASE_PATTERN_1;
    case 1: return ATTR_VALUE_ERASE_PATTERN_2;
    case 2: return ATTR_VALUE_ERASE_PATTERN_3;
    case 3: return ATTR_VALUE_ERASE_PATTERN_4;
    case 4: return ATTR_VALUE_ERASE_RESTRICTED_SANITIZE;
    case 5: return ATTR_VALUE_ERASE_UNRESTRICTED_SANITIZE;
    case 6: return ATTR_VALUE_ERASE_UNMAP;
    default: return ATTR_VALUE_ERASE_PATTERN_2;
    }
}

// The drive's entry of the erase-state reply's logical-drive words; none
// when the reply has no such words, fewer than the number, or ends early.
std::optional<uint16_t> eraseEntry(ReplyBytes eraseState, uint16_t number)
{
    // The position field at byte 4 counts only when the header length is larger than 4; a reply
    // too short to hold the header length gives no entry at all.
    const std::optional<uint64_t> headerLength = replyField(eraseState, kEraseHeaderLength, 4);
    if (!headerLength || *headerLength <= kEraseLogicalDriveArray) {
        return std::nullopt;
    }
    const std::optional<uint64_t> position = replyField(eraseState, kEraseLogicalDriveArray, 4);
    const std::optional<uint64_t> count = replyField(eraseState, kEraseLogicalDriveCount, 2);
    // Drive numbers from the count upward have no word; with a count of 4, drive 4 gets none.
    if (!position || !count || number >= *count) {
        return std::nullopt;
    }
    // Entries are 2 bytes each from the position on. For example, position 32 and drive 3 read
    // bytes 38 and 39; a word past the bytes received reads as none.
    const std::optional<uint64_t> entry = replyField(eraseState, *position + 2u * number, 2);
    if (!entry) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*entry);
}

} // namespace

Core::DevicePtr findParentArray(Core::DevicePtr device)
{
    // A null device is returned as it is, without a search.
    if (!device) {
        return device;
    }
    Core::DeviceFinder finder(device);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY));
    // Searches upward from the device for the first device whose type is array.
    return finder.findFirst(Core::DeviceFinder::DIRECTION_UP);
}

ReadLogicalDriveInfo::ReadLogicalDriveInfo() : Core::DeviceOperation(15) {}

std::string ReadLogicalDriveInfo::nameImpl() const
{
    return OPERATION_READ_LOGICAL_DRIVE_INFO;
}

Core::OperationReturn ReadLogicalDriveInfo::visit(Schema::LogicalDrive& drive)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    if (getContext()->isBottomUp()) {
        publishLogicalDriveType(drive);
        publishBootTarget(drive, result);
        return result;
    }

    // Erased before any read so that a failed or skipped read leaves these attributes absent
    // instead of keeping values from an earlier pass.
    ReplyFields::erase(drive, {ATTR_NAME_STATE, ATTR_NAME_ERASE_STATUS, ATTR_NAME_ERASE_PATTERN,
                               ATTR_NAME_ERASE_PERCENT_COMPLETE, ATTR_NAME_BACKUP_TIMESTAMP, ATTR_NAME_BOOT_TARGET});
    const uint16_t number = Schema::GetDriveNumberAttribute(drive);

    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> configuration(number);
    // A failure recorded in the result here also stops the status, erase and surface steps,
    // because each of them checks result.isSuccess() first.
    if (executeCommandAndPublishStatus(configuration, drive, result) && result.isSuccess()) {
        const ReplyBytes config = receivedReply(configuration);
        publishConfigurationAttributes(drive, config);
        publishGeometryAttributes(drive, config);
        publishCacheAttributes(drive, config);
        publishFullStripeAttributes(drive, config);
    }

    if (result.isSuccess()) {
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(number);
        if (executeCommandAndPublishStatus(status, drive, result) && result.isSuccess()) {
            const ReplyBytes reply = receivedReply(status);
            publishStatusAttributes(drive, reply);
            publishSpareStatusAttributes(drive, reply);
        }
    }

    // Relies on the status attribute that publishStatusAttributes has just set from the status
    // reply.
    if (result.isSuccess() && drive.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_ERASE_IN_PROGRESS)) {
        readEraseProgress(drive);
    }

    if (result.isSuccess()) {
        SenseControllerCommand<SenseSurfaceStatusTrait> surface(0, 0, 0);
        // A failed surface read is not recorded in the result; the surface attributes are simply
        // not published.
        if (surface.execute(drive)) {
            publishSurfaceAnalysisAttributes(drive, receivedReply(surface));
        }
    }

    // Compares against the volume identifier that the configuration publishers have just set, so
    // it has to come after them.
    publishBootTarget(drive, result);
    return result;
}

void ReadLogicalDriveInfo::publishLogicalDriveType(Schema::LogicalDrive& drive)
{
    // Removed first so every bottom-up pass replaces the type rather than keeping an old one.
    drive.removeAttribute(constantText(ATTR_NAME_LOGICAL_DRIVE_TYPE));
    // A failed read is published in its own result only; the drive then
    // reads as one without flags.
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> configuration(Schema::GetDriveNumberAttribute(drive));
    Core::OperationReturn local(ATTR_VALUE_STATUS_SUCCESS);
    executeCommandAndPublishStatus(configuration, drive, local);
    const ReplyBytes config = local.isSuccess() ? receivedReply(configuration) : ReplyBytes();

    const Core::DevicePtr self = selfOf(drive);
    drive.setAttribute(Core::AttributePair(
        ATTR_NAME_LOGICAL_DRIVE_TYPE,
        logicalDriveTypeText(drive, config, findParentArrayController(self), findOtherLogicalDrive(self))));
}

std::string ReadLogicalDriveInfo::logicalDriveTypeText(Core::Device& drive, ReplyBytes config,
                                                       Core::DevicePtr controller, Core::DevicePtr otherHalf)
{
    // A missing byte 87, including from an empty reply after a failed read, counts as all flags
    // clear.
    const uint8_t flags = static_cast<uint8_t>(replyField(config, kConfigFlags, 1).value_or(0));
    if ((flags & kSsdCacheDrive) != 0) {
        return ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE;
    }
    // A drive missing either signature attribute is always a plain data drive, whatever the hidden
    // flag says.
    if (!drive.hasAttribute(ATTR_NAME_SIGNATURE) || !drive.hasAttribute(ATTR_NAME_SIGNATURE_OTHER)) {
        return ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
    }
    const bool hidden = (flags & kHiddenSplitMirrorHalf) != 0;
    // When the other half matches: a hidden drive is the backup only if the other half is visible,
    // has no backup time stamp and has not failed; otherwise it is an orphan. A visible drive is
    // the primary only if the other half is hidden and has a backup time stamp.
    if (otherHalf && Schema::LogicalDrivesDescribeSameVolume(drive, controller, *otherHalf)) {
        const bool otherHidden =
            otherHalf->attributeEquals(ATTR_NAME_IS_VOLUME_HIDDEN, ATTR_VALUE_IS_VOLUME_HIDDEN_TRUE);
        const bool otherHasBackup = otherHalf->hasAttribute(ATTR_NAME_BACKUP_TIMESTAMP);
        if (hidden) {
            const bool otherFailed = otherHalf->attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED);
            return !otherHidden && !otherHasBackup && !otherFailed
                       ? ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP
                       : ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
        }
        return otherHidden && otherHasBackup ? ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY
                                             : ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
    }
    // No matching other half: a hidden drive is an orphaned backup and a visible one is data.
    return hidden ? ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN : ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
}

void ReadLogicalDriveInfo::publishBootTarget(Core::Device& drive, const Core::OperationReturn& result)
{
    // After a failed read no boot target is set; in the top-down pass it then stays erased.
    if (!result.isSuccess()) {
        return;
    }
    const Core::DevicePtr controller = findParentArrayController(selfOf(drive));
    if (!controller || !controller->hasAttribute(ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        !drive.hasAttribute(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER)) {
        return;
    }
    const std::string identifier = drive.getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    if (identifier == controller->getAttributeString(ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        identifier == controller->getAttributeString(ATTR_NAME_BOOT_VOLUME_SECONDARY)) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_BOOT_TARGET, ATTR_VALUE_BOOT_TARGET_TRUE));
    }
}

void ReadLogicalDriveInfo::readEraseProgress(Schema::LogicalDrive& drive)
{
    SenseControllerCommand<SenseDriveEraseProgressTrait> command(0, 0, 0);
    // A failed erase-progress read is not recorded in the result and leaves the erase attributes
    // erased.
    if (!command.execute(drive)) {
        return;
    }
    publishEraseProgress(drive, receivedReply(command));
}

void ReadLogicalDriveInfo::publishEraseProgress(Core::Device& drive, ReplyBytes eraseState)
{
    const std::optional<uint16_t> entry = eraseEntry(eraseState, Schema::GetDriveNumberAttribute(drive));
    if (!entry) {
        return;
    }
    std::string status;
    std::string eraseStatus;
    std::string pattern;
    uint16_t percent = 0;
    Sanitize::decodeEraseWord(*entry, status, eraseStatus, pattern, percent);
    drive.setAttribute(Core::AttributePair(ATTR_NAME_ERASE_STATUS, eraseStatus));
    // The low 3 bits of the entry; only codes 1 and 2 add a pattern and a percentage to the erase
    // status. For example, entry 0x61 has code 1, so pattern 4 is published along with the
    // percentage.
    const unsigned code = *entry & 0x07;
    if (code == 1 || code == 2) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_ERASE_PATTERN, erasePatternText(*entry)));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_ERASE_PERCENT_COMPLETE, static_cast<unsigned char>(percent)));
    }
}

} // namespace Operations
