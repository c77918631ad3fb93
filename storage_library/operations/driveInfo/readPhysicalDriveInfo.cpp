/*
 * Reads one physical drive's identify reply from its array controller and turns it into drive
 * attributes. visit clears attributes that a pass may not republish, looks up the parent and array
 * controllers, sends Identify Physical Drive, then runs a fixed sequence of publish steps over the
 * reply bytes. A VisitFacts record carries what early steps learn to later ones (interface text,
 * large-drive support, whether erase state was already published), so the call order matters.
 * Location, state, capacity and the other reply-dependent steps run only when the identify
 * succeeded; a failure records the drive as read only in part and publishes a failed status.
 */
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInfo/sanitize.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

// Byte offsets into the identify reply, read through identifyByte and identifyField.
constexpr std::size_t kTotalBlocks = 4;
constexpr std::size_t kLargeTotalBlocks = 122;
constexpr std::size_t kFailureReason = 102;
constexpr std::size_t kStateFlags = 103;
constexpr std::size_t kHealthFlags = 104;
constexpr std::size_t kQlmSupport = 1221;
constexpr std::size_t kDriveFlags = 1222;
constexpr std::size_t kUnsupportedFlags = 2558;
constexpr std::size_t kBlockSize = 2;

constexpr uint8_t kSmartErrorReported = 0x37;
// Bits of the 16-bit drive flags. The erase bit marks an erase in progress, and both wear-trip
// bits must be set for predictive failure.
constexpr uint16_t kEraseInProgress = 0x0010;
constexpr uint16_t kWearTripBits = 0x0600;

const char* failedStatus(Schema::ReplyBytes identify)
{
    // A failure-reason byte of 37h picks the PSA failure status; any other value gives the plain
    // failed status.
    return identifyByte(identify, kFailureReason) == kSmartErrorReported ? ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA
                                                                          : ATTR_VALUE_STATUS_FAILED;
}

} // namespace

bool isNvmeInterface(const std::string& text)
{
    // True for the four NVMe interface values, HDD and SSD with either block size; both the
    // extended-info filter and the RAID suitability check use it.
    return text == ATTR_VALUE_INTERFACE_NVME_HDD || text == ATTR_VALUE_INTERFACE_NVME_HDD_4K ||
           text == ATTR_VALUE_INTERFACE_NVME_SSD || text == ATTR_VALUE_INTERFACE_NVME_SSD_4K;
}

ReadPhysicalDriveInfo::ReadPhysicalDriveInfo() : Core::DeviceOperation(7) {}

std::string ReadPhysicalDriveInfo::nameImpl() const
{
    return OPERATION_READ_PHYSICAL_DRIVE_INFO;
}

uint64_t ReadPhysicalDriveInfo::totalBlocks(Schema::ReplyBytes identify, bool largeDrivesSupported)
{
    // A 4-byte count of all ones means the count did not fit. If the controller supports drives
    // over 2 TiB, the 8-byte count at 122 is used instead; without that support the all-ones value
    // is returned as is.
    const uint64_t blocks = identifyField(identify, kTotalBlocks, 4);
    if (blocks == 0xFFFFFFFFu && largeDrivesSupported) {
        return identifyField(identify, kLargeTotalBlocks, 8);
    }
    return blocks;
}

Core::OperationReturn ReadPhysicalDriveInfo::visit(Schema::PhysicalDrive& drive)
{
    // These are cleared first because later steps publish them only in some cases; without this, a
    // value from an earlier pass would survive.
    for (const char* name :
         {ATTR_NAME_ERASE_STATUS, ATTR_NAME_ERASE_PATTERN, ATTR_NAME_ERASE_PERCENT_COMPLETE,
          ATTR_NAME_SANITIZE_ESTIMATED_TIME, ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME, ATTR_NAME_QLM_SUPPORT,
          ATTR_NAME_CURRENT_TEMPERATURE, ATTR_NAME_TEMPERATURE_THRESHOLD, ATTR_NAME_MAXIMUM_TEMPERATURE,
          ATTR_NAME_BOOT_TARGET}) {
        drive.removeAttribute(constantText(name));
    }

    // A drive outside a tree has no controllers: their attributes read as
    // absent.
    const Core::DevicePtr parent = drive.HasParent() ? drive.GetParent() : Core::DevicePtr();
    const Core::DevicePtr parentController = parent ? findParentController(parent) : Core::DevicePtr();
    const Core::DevicePtr controller = parent ? findParentArrayController(parent) : Core::DevicePtr();

    VisitFacts facts;
    // Read once here and carried in facts, so publishDriveState can pass it to totalBlocks.
    facts.largeDrivesSupported = controllerAttributeEquals(controller, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                                                           ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE);

    Schema::IdentifyPhysicalDriveReply reply;
    const bool identified =
        Schema::SendIdentifyPhysicalDrive(controller, drive, drive.GetDriveIndex(), reply).isSuccess();
    // The reply bytes are used even when the command failed: every step from publishInterface
    // through publishMnpStatistics runs on them regardless.
    const Schema::ReplyBytes identify = identifyBytes(reply);

    // publishInterface must run first: it fills facts.interfaceText, which the next line and
    // publishRaidSuitability read.
    publishInterface(drive, reply, facts);
    if (facts.interfaceText == ATTR_VALUE_INTERFACE_UNKNOWN) {
        drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID));
    }
    publishAuthentication(drive, controller, identify);
    publishSsdWear(drive, controller, identify, facts);
    publishEncryptionKeyState(drive, controller, identify);
    publishWriteBufferModes(drive, identify);
    publishHostExposure(identify, controller, drive);
    publishDriveUniqueId(drive, identify);
    publishPortMode(drive, controller, identify);
    // One Sanitize object serves both the capability step and the erase-progress step below.
    Sanitize sanitize(drive);
    publishSanitizeCapabilities(drive, controller, identify, sanitize, facts);
    publishMnpStatistics(drive, identify);

    // The controller answers for its drive: its command failed, so the
    // controller is read only in part (the drive is listed, but its place
    // and identity are not known), unless another read of the drive in the
    // pass answered.
    const std::string reason = "Identify Physical Drive of drive " + Common::toString(drive.GetDriveIndex()) +
                               " failed; it was read only in part";
    if (!identified) {
        NoteListingGaveUp(drive, reason, Core::SysMod::UnreadPart::UnidentifiedDrives);
        publishFailedIdentifyState(drive, identify);
    } else {
        NoteListingAnswered(drive, reason);
        // Only a reply tells where the drive is: a failed identify leaves
        // what an earlier one read of its place.
        publishLocation(drive, parentController, identify);
        publishMultipath(drive, parentController, identify);
        // publishEraseRunning must come before publishDriveState, which skips its own erase and
        // health status once erase state has been published.
        facts.erasePublished = publishEraseRunning(drive, controller, sanitize);
        publishDriveState(drive, identify, facts);
        const uint8_t support = identifyByte(identify, kQlmSupport);
        // Support codes 6 and 7 mark the drive unsupported for RAID here; publishDriveState still
        // handles every nonzero code.
        if (support == 6 || support == 7) {
            drive.setAttributeIfNotEmpty(
                Core::AttributePair(ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID));
            drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_QLM_SUPPORT, Schema::GetQlmDriveSupportText(support)));
        }
        publishCapacityAndIdentity(drive, parentController, identify, facts);
        publishPathStatus(drive, identify);
        publishUnsupportedConfigMember(drive, identify);
        publishTemperatures(drive, controller, identify);
        publishRapidParityAndCreator(drive, controller, identify);
        publishRaidSuitability(drive, controller, identify, facts);
    }
    // These two steps run whether or not the identify succeeded.
    publishBootTarget(drive, controller);
    publishUnsupportedFormatAndSecurity(drive, identify);
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void ReadPhysicalDriveInfo::publishFailedIdentifyState(Core::Device& drive, Schema::ReplyBytes identify)
{
    drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_STATUS, failedStatus(identify)));
}

void ReadPhysicalDriveInfo::publishDriveState(Schema::PhysicalDrive& drive, Schema::ReplyBytes identify,
                                              const VisitFacts& facts)
{
    const uint16_t driveFlags = static_cast<uint16_t>(identifyField(identify, kDriveFlags, 2));
    const bool erasing = (driveFlags & kEraseInProgress) != 0;
    const uint8_t state = identifyByte(identify, kStateFlags);
    auto publishStatus = [&drive](const std::string& status) {
        drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_STATUS, status));
    };

    // The first matching rule sets the status. No low state bits and no erase gives a failed
    // status. Otherwise the order is: both wear-trip bits, then a nonzero QLM support code, then a
    // transient data drive, then an erase in progress, and last the health byte and the capacity.
    if ((state & 0x03) == 0 && !erasing) {
        publishStatus(failedStatus(identify));
        return;
    }
    const uint8_t support = identifyByte(identify, kQlmSupport);
    if ((driveFlags & kWearTripBits) == kWearTripBits) {
        publishStatus(ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
    } else if (support != 0) {
        publishStatus(ATTR_VALUE_STATUS_NOT_SUPPORTED);
        drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_QLM_SUPPORT, Schema::GetQlmDriveSupportText(support)));
    } else if (drive.attributeEquals(ATTR_NAME_TRANSIENT_DATA_DRIVE, ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE)) {
        publishStatus(ATTR_VALUE_STATUS_TRANSIENT_DATA_DRIVE);
    } else if (erasing) {
        // If publishEraseRunning already published erase state, nothing more is written here.
        // Otherwise the controller's erase progress supplies the status, erase status, pattern and
        // percent.
        if (!facts.erasePublished) {
            Sanitize sanitize(drive);
            std::string status;
            std::string eraseStatus;
            std::string pattern;
            uint16_t percent = 0;
            sanitize.readControllerEraseProgress(status, eraseStatus, pattern, percent);
            publishStatus(status);
            drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_ERASE_STATUS, eraseStatus));
            drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_ERASE_PATTERN, pattern));
            drive.setAttributeIfNotEmpty(
                Core::AttributePair(ATTR_NAME_ERASE_PERCENT_COMPLETE, Core::AttributeValue(percent)));
        }
    } else if (!facts.erasePublished) {
        const uint8_t health = identifyByte(identify, kHealthFlags);
        // Predictive failure needs bits 0 and 2 both set plus bit 1 or bit 3: health 0x07
        // qualifies, while 0x05 does not.
        if ((health & 0x05) == 0x05 && (health & 0x0A) != 0) {
            publishStatus(ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
        } else if (totalBlocks(identify, facts.largeDrivesSupported) == 0) {
            publishStatus(ATTR_VALUE_STATUS_SIZE_NOT_VALID);
        } else {
            publishStatus(ATTR_VALUE_STATUS_OK);
        }
    }
}

void ReadPhysicalDriveInfo::publishRaidSuitability(Core::Device& drive, const Core::DevicePtr& controller,
                                                   Schema::ReplyBytes identify, const VisitFacts& facts)
{
    // Only drives with state bit 0 set are judged.
    if ((identifyByte(identify, kStateFlags) & 0x01) == 0) {
        return;
    }
    const bool supported = identifyByte(identify, kQlmSupport) == 0;
    const bool smr = facts.smrText != ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE;
    const bool block4K = identifyField(identify, kBlockSize, 2) == 4096 &&
                         !controllerAttributeTrue(controller, ATTR_NAME_4K_RAID_SUPPORTED);
    const bool nvme = isNvmeInterface(facts.interfaceText) &&
                      !controllerAttributeTrue(controller, ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION);
    // The SMR and 4K-block reasons apply only to drives with QLM support code 0, while an NVMe
    // drive on a controller without NVMe configuration is marked regardless. Example: 4096-byte
    // blocks, code 0 and no 4K RAID support on the controller mark the drive unsupported.
    if ((supported && (smr || block4K)) || nvme) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID));
    }
}

void ReadPhysicalDriveInfo::publishBootTarget(Core::Device& drive, const Core::DevicePtr& controller)
{
    // Without a controller, a primary boot volume or a drive unique id, nothing is published;
    // visit cleared the attribute at the start, so it stays absent.
    if (!controller || !controller->hasAttribute(ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        !drive.hasAttribute(ATTR_NAME_DRIVE_UNIQUE_ID)) {
        return;
    }
    const std::string id = drive.getAttributeString(ATTR_NAME_DRIVE_UNIQUE_ID);
    // A match against either the primary or the secondary boot volume marks the drive as a boot
    // target.
    if (id == controller->getAttributeString(ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        id == controller->getAttributeString(ATTR_NAME_BOOT_VOLUME_SECONDARY)) {
        drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_BOOT_TARGET, ATTR_VALUE_BOOT_TARGET_TRUE));
    }
}

void ReadPhysicalDriveInfo::publishUnsupportedFormatAndSecurity(Core::Device& drive, Schema::ReplyBytes identify)
{
    // Only drives with a nonzero QLM support code are examined. Bit 0 of the flags byte marks an
    // unsupported format and bit 1 unsupported security, and both can be set.
    if (identifyByte(identify, kQlmSupport) == 0) {
        return;
    }
    const uint8_t flags = identifyByte(identify, kUnsupportedFlags);
    if ((flags & 0x01) != 0) {
        drive.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_DRIVE_UNSUPPORTED_FORMAT, ATTR_VALUE_DRIVE_UNSUPPORTED_FORMAT_TRUE));
    }
    if ((flags & 0x02) != 0) {
        drive.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_DRIVE_UNSUPPORTED_SECURITY, ATTR_VALUE_DRIVE_UNSUPPORTED_SECURITY_TRUE));
    }
}

} // namespace Operations
