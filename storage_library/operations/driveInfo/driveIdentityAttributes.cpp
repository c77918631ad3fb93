// What a drive is: interface, protocol, media and recording technology,
// identity texts, capacities, firmware revision with the minimum-good-firmware
// rule, the write-buffer modes it accepts for firmware download, SATA
// queueing, and the identity of the controller that created its
// configuration.
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/operations/driveInfo/sanitize.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

namespace Operations {

namespace {

// Byte offsets into the identify-drive reply. Widths are passed at each read.
constexpr std::size_t kBlockSize = 2;
constexpr std::size_t kRisBlocks = 8;
constexpr std::size_t kModel = 12;
constexpr std::size_t kModelWidth = 40;
constexpr std::size_t kSerialNumber = 52;
constexpr std::size_t kFirmwareRevision = 92;
constexpr std::size_t kStamped = 101;
constexpr std::size_t kFailureReason = 102;
constexpr std::size_t kSataQueueing = 107;
constexpr std::size_t kRotationalSpeed = 116;
constexpr std::size_t kProtocol = 120;
constexpr std::size_t kWwid = 142;
constexpr std::size_t kPhyCount = 194;
constexpr std::size_t kDriveFlags = 1222;
constexpr std::size_t kMinimumGoodFirmware = 1764;
constexpr std::size_t kNativeBlockExponent = 1795;
constexpr std::size_t kMiscellaneousFlags = 1932;
constexpr std::size_t kUniqueId = 2015;
// The 16 raw bytes become 32 hex characters in publishDriveUniqueId.
constexpr std::size_t kUniqueIdLength = 16;

// The maker's SATA drive whose early firmware needs at least ZVG6 when the
// controller names no minimum.
constexpr const char* kZvgDriveModel = "ATA     VZ0480SATAG1";
// Used only when the drive reports no minimum of its own and its model and early revision match;
// see minimumGoodFirmware.
constexpr const char* kZvgMinimum = "ZVG6";

// Formats any 64-bit count as unsigned decimal text for publishAttribute.
std::string decimal(uint64_t value)
{
    return Common::toString(static_cast<unsigned long long>(value));
}

} // namespace

// Stores the interface, protocol and SMR texts in facts as well as publishing them. publishSsdWear
// reads facts.interfaceText and publishSanitizeCapabilities reads facts.protocolText, so this must
// run before them.
void ReadPhysicalDriveInfo::publishInterface(Core::Device& drive, const Schema::IdentifyPhysicalDriveReply& reply,
                                             VisitFacts& facts)
{
    facts.interfaceText = Schema::GetPhysicalDriveInterfaceText(reply);
    publishAttribute(drive, ATTR_NAME_INTERFACE, facts.interfaceText);
    facts.protocolText = Schema::GetProtocolAttributeValue(reply);
    publishAttribute(drive, ATTR_NAME_PROTOCOL, facts.protocolText);
    publishAttribute(drive, ATTR_NAME_MEDIA_TYPE, Schema::GetMediaTypeText(reply));
    facts.smrText = Schema::GetSmrSupportText(reply);
    publishAttribute(drive, ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT, facts.smrText);
}

// Each mode attribute is set when its bit is on and removed when it is off. This way a bit that
// has since cleared does not leave the attribute from an earlier pass in place.
void ReadPhysicalDriveInfo::publishWriteBufferModes(Core::Device& drive, Schema::ReplyBytes identify)
{
    static const struct {
        unsigned bit;
        const char* name;
    } modes[] = {
        {2, ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D},
        {3, ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E},
        {4, ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7},
        {5, ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5},
    };
    const uint64_t flags = identifyField(identify, kMiscellaneousFlags, 4);
    for (const auto& mode : modes) {
        // For example, flags 0x14 has bits 2 and 4 set: modes D and 7 are published, and E and 5
        // are removed.
        if ((flags >> mode.bit) & 1) {
            drive.setAttribute(Core::AttributePair(mode.name, booleanAttributeValue(mode.name, true)));
        } else {
            drive.removeAttribute(constantText(mode.name));
        }
    }
}

void ReadPhysicalDriveInfo::publishDriveUniqueId(Core::Device& drive, Schema::ReplyBytes identify)
{
    // Nothing is published when the hex text is empty or is 32 '0' characters, that is, all
    // sixteen bytes are zero.
    const std::string bytes = replyChars(identify, kUniqueId, kUniqueIdLength);
    const std::string text = Common::bytesToHex(bytes.data(), bytes.size());
    if (text.empty() || text == std::string(kUniqueIdLength * 2, '0')) {
        return;
    }
    publishAttribute(drive, ATTR_NAME_DRIVE_UNIQUE_ID, text);
}

// Returns the trimmed minimum revision, or empty when none applies. It sets requiresUpdate when
// the drive's revision sorts below that minimum.
std::string ReadPhysicalDriveInfo::minimumGoodFirmware(Schema::ReplyBytes identify, bool& requiresUpdate)
{
    const std::string model = Common::trim(replyChars(identify, kModel, kModelWidth));
    const std::string revision = Common::trim(replyChars(identify, kFirmwareRevision, 8));
    std::string minimum = Common::trim(replyChars(identify, kMinimumGoodFirmware, 8));
    // The fallback minimum applies only when the reply's minimum is blank, the trimmed model
    // equals the fixed model text, and the revision is one of three early ones.
    if (minimum.empty() && model == kZvgDriveModel &&
        (revision == "ZVG1" || revision == "ZVG2" || revision == "ZVG3")) {
        minimum = kZvgMinimum;
    }
    // This is plain std::string ordering, character by character. "ZVG3" < "ZVG6" holds, so that
    // drive needs an update. An empty minimum never requires one.
    requiresUpdate = !minimum.empty() && revision < minimum;
    return minimum;
}

void ReadPhysicalDriveInfo::publishCapacityAndIdentity(Core::Device& drive, const Core::DevicePtr& parentController,
                                                       Schema::ReplyBytes identify, const VisitFacts& facts)
{
    const uint64_t blockSize = identifyField(identify, kBlockSize, 2);
    const uint64_t risBlocks = identifyField(identify, kRisBlocks, 4);
    const uint64_t total = totalBlocks(identify, facts.largeDrivesSupported);

    publishAttribute(drive, ATTR_NAME_RIS_BLOCKS, decimal(risBlocks));
    // Integer division: 1000 blocks of 512 bytes gives 512000 / 1024 = 500 KB. TOTAL_KB below is
    // computed the same way from the total block count.
    publishAttribute(drive, ATTR_NAME_RIS_KB, Core::AttributeValue(static_cast<unsigned long long>(risBlocks * blockSize / 1024)));
    publishAttribute(drive, ATTR_NAME_BLOCK_SIZE, Core::AttributeValue(static_cast<unsigned long long>(blockSize)));
    publishAttribute(drive, ATTR_NAME_TOTAL_BLOCKS, decimal(total));
    publishAttribute(drive, ATTR_NAME_TOTAL_KB, Core::AttributeValue(static_cast<unsigned long long>(total * blockSize / 1024)));
    // Both read the attributes published just before.
    publishAttribute(drive, ATTR_NAME_MARKETING_BLOCKS, nominalCapacityText(drive));
    publishAttribute(drive, ATTR_NAME_LOCATION_HINT, locationHintText(parentController, drive));

    // Only the low five bits of the exponent byte are used as a left shift of the block size. For
    // example, 512 with exponent 3 gives a native block size of 4096.
    const uint32_t shift = identifyByte(identify, kNativeBlockExponent) & 0x1F;
    publishAttribute(drive, ATTR_NAME_NATIVE_BLOCK_SIZE, decimal(static_cast<uint32_t>(blockSize) << shift));
    publishAttribute(drive, ATTR_NAME_DRIVE_MODEL, replyText(identify, kModel, kModelWidth));
    publishAttribute(drive, ATTR_NAME_SERIAL_NUMBER, replyText(identify, kSerialNumber, 40));

    bool requiresUpdate = false;
    const std::string minimum = minimumGoodFirmware(identify, requiresUpdate);
    if (!minimum.empty()) {
        publishAttribute(drive, ATTR_NAME_MIN_GOOD_FIRMWARE_REVISION, minimum);
    }
    publishAttribute(drive, ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE,
                     requiresUpdate ? ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_TRUE : ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE);

    const std::string wwidBytes = replyChars(identify, kWwid, 8);
    const std::string wwid = Common::bytesToHex(wwidBytes.data(), wwidBytes.size());
    // An all-zero WWID (8 bytes, 16 hex digits) is treated as absent and not published.
    if (!wwid.empty() && wwid != "0000000000000000") {
        publishAttribute(drive, ATTR_NAME_WWID, wwid);
    }
    publishAttribute(drive, ATTR_NAME_FIRMWARE_REVISION, replyText(identify, kFirmwareRevision, 8));
    publishAttribute(drive, ATTR_NAME_STAMPED,
                     identifyByte(identify, kStamped) != 0 ? ATTR_VALUE_STAMPED_YES : ATTR_VALUE_STAMPED_NO);
    publishAttribute(drive, ATTR_NAME_LAST_FAILURE_REASON,
                     Schema::GetLastFailureReasonText(identifyByte(identify, kFailureReason)));
    publishAttribute(drive, ATTR_NAME_PHY_COUNT, decimal(identifyField(identify, kPhyCount, 2)));

    const uint8_t protocol = identifyByte(identify, kProtocol);
    const uint32_t speed = static_cast<uint32_t>(identifyField(identify, kRotationalSpeed, 4));
    // Speed 0 or 1 means no rotational speed, and protocol codes above 2 never publish one. The
    // value is rounded to the nearest hundred: 7198 + 50 = 7248, then 72 * 100 = 7200.
    if (speed > 1 && protocol <= 2) {
        publishAttribute(drive, ATTR_NAME_ROTATIONAL_SPEED, decimal((speed + 50u) / 100u * 100u));
    }
    // Only protocol code 1 gets the NCQ attributes. Bit 6 of the queueing byte marks capable and
    // bit 7 marks enabled. NCQ_ENABLED is set only for capable drives.
    if (protocol == 1) {
        const uint8_t queueing = identifyByte(identify, kSataQueueing);
        const bool capable = (queueing & 0x40) != 0;
        drive.setAttribute(Core::AttributePair(ATTR_NAME_NCQ_CAPABLE, booleanAttributeValue(ATTR_NAME_NCQ_CAPABLE, capable)));
        if (capable) {
            drive.setAttribute(Core::AttributePair(
                ATTR_NAME_NCQ_ENABLED, booleanAttributeValue(ATTR_NAME_NCQ_ENABLED, (queueing & 0x80) != 0)));
        }
    }
}

void ReadPhysicalDriveInfo::publishUnsupportedConfigMember(Core::Device& drive, Schema::ReplyBytes identify)
{
    // The attribute is always set, true or false, from bit 6 (0x40) of the drive-flags word.
    const bool member = (identifyField(identify, kDriveFlags, 2) & 0x40) != 0;
    drive.setAttribute(
        Core::AttributePair(ATTR_NAME_UNSUPPORTED_CONFIG_MEMBER, booleanAttributeValue(ATTR_NAME_UNSUPPORTED_CONFIG_MEMBER, member)));
}

void ReadPhysicalDriveInfo::publishRapidParityAndCreator(Schema::PhysicalDrive& drive,
                                                         const Core::DevicePtr& controller,
                                                         Schema::ReplyBytes identify)
{
    if (controllerAttributeEquals(controller, ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED,
                                  ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE)) {
        // Bit 14 (0x4000) of the drive-flags word. RPI_CAPABLE is written only when the controller
        // reports rapid parity initialization support.
        const bool capable = (identifyField(identify, kDriveFlags, 2) & 0x4000) != 0;
        publishAttribute(drive, ATTR_NAME_RPI_CAPABLE, capable ? ATTR_VALUE_RPI_CAPABLE_TRUE : ATTR_VALUE_RPI_CAPABLE_FALSE);
    }
    // Without this capability neither the creator fields nor RIS_VALID are touched.
    if (!IsCapabilityEnabled(CapabilityFlag::ReadPdriveControllerInfo)) {
        return;
    }
    const ReservedInformationSector ris(drive);
    // A valid reserved information sector sets the four creator attributes plus RIS_VALID true.
    // Otherwise only RIS_VALID false is written.
    if (ris.isValid()) {
        drive.setAttribute(
            Core::AttributePair(ATTR_NAME_CREATING_CONTROLLER_SERIAL_NUMBER, ris.creatingControllerSerialNumber()));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_CREATING_CONTROLLER_DRIVE_BOX,
                                               Core::AttributeValue(ris.creatingControllerDriveBox())));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_CREATING_CONTROLLER_DRIVE_BAY,
                                               Core::AttributeValue(ris.creatingControllerDriveBay())));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_CREATING_CONTROLLER_DRIVE_INDEX,
                                               Core::AttributeValue(ris.creatingControllerDriveIndex())));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_RIS_VALID, ATTR_VALUE_RIS_VALID_TRUE));
    } else {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_RIS_VALID, ATTR_VALUE_RIS_VALID_FALSE));
    }
}

} // namespace Operations
