/*
 * Models a physical drive in the device tree and turns its identify-physical-drive record into
 * attribute texts. The constructor sets the type, device-number and drive-type attributes from the
 * drive index and kind. Equals and GetUniqueIdImpl rest on the drive index, and Update keeps only
 * the kind from a newer copy. SendIdentifyPhysicalDrive fills an IdentifyPhysicalDriveReply, which
 * the interface, media-type, protocol and SMR text functions read through identifyField. The
 * failure-reason and link-rate functions turn single codes into texts by table or switch.
 */
#include "storage_library/schema/physicalDrive.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

using Operations::constantText;

namespace {

// Data and spare each have two kinds (0 and 5, 1 and 6). Any kind outside 0 to 7 gives null, and
// the constructor then sets no drive-type attribute.
const char* driveTypeOfKind(int32_t kind)
{
    switch (kind) {
    case 0:
    case 5:
        return ATTR_VALUE_DRIVE_TYPE_DATA;
    case 1:
    case 6:
        return ATTR_VALUE_DRIVE_TYPE_SPARE;
    case 2:
        return ATTR_VALUE_DRIVE_TYPE_UNASSIGNED;
    case 3:
        return ATTR_VALUE_DRIVE_TYPE_HBA_MODE;
    case 4:
        return ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING;
    case 7:
        return ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID;
    default:
        return nullptr;
    }
}

} // namespace

PhysicalDrive::PhysicalDrive(const std::string& address, uint16_t driveIndex, int32_t kind)
    : ConcreteSCSIDevice(address), ConcreteATADevice(address), driveIndex_(driveIndex), kind_(kind)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    // The device number is the decimal text of the index, so index 3 gives "3". GetUniqueIdImpl
    // reads this attribute back rather than driveIndex_.
    setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, Common::toString(static_cast<unsigned int>(driveIndex))));
    if (const char* driveType = driveTypeOfKind(kind)) {
        setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, driveType));
    }
}

// The BMICForwardDevice and DeviceOperationRegistry bases are default-constructed, not copied from
// other. Only the clone base, the SCSI and ATA parts, the index and the kind come from other.
PhysicalDrive::PhysicalDrive(const PhysicalDrive& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, PhysicalDrive>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      ConcreteATADevice(other),
      DeviceOperationRegistry<PhysicalDrive>(),
      driveIndex_(other.driveIndex_),
      kind_(other.kind_)
{
}

PhysicalDrive::~PhysicalDrive() = default;

bool PhysicalDrive::Equals(const Core::Device& other) const
{
    const PhysicalDrive* drive = asSameClass<PhysicalDrive>(other);
    // Only the drive index is compared, so two drives with the same index but different kinds are
    // equal.
    return drive != nullptr && drive->driveIndex_ == driveIndex_;
}

void PhysicalDrive::Update(Core::DevicePtr device)
{
    // Every attribute is dropped first, including type and device number. The kind is taken only
    // when device is a non-null PhysicalDrive, and driveIndex_ never changes, so a null or
    // other-class device leaves this drive with no attributes and its old kind.
    clearAttributes();
    if (const PhysicalDrive* drive = device ? asSameClass<PhysicalDrive>(*device) : nullptr) {
        kind_ = drive->kind_;
    }
}

std::string PhysicalDrive::GetUniqueIdImpl() const
{
    // A controller id of "C" and device number "3" give "C,PD:3". With no controller above, the id
    // starts with ",PD:".
    return parentControllerId(*this) + ",PD:" + getAttributeString(constantText(ATTR_NAME_DEVICE_NUMBER));
}

Core::OperationReturn PhysicalDrive::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorPhysicalDrive>(visitor, *this);
}

namespace {

// Fields of the identify-physical-drive record.
constexpr std::size_t kBlockSize = 2;
// Offsets are byte positions in the record, and each read passes its own width: kRotationalSpeed
// is read as 4 bytes (116 to 119), kDriveFlags and kStateFlags as 1 byte, kBlockSize as 2.
constexpr std::size_t kStateFlags = 103;
constexpr std::size_t kRotationalSpeed = 116;
constexpr std::size_t kDeviceType = 120;
constexpr std::size_t kDriveFlags = 1222;
constexpr std::size_t kMiscellaneousFlags = 1932;

constexpr uint64_t kBlockSize4K = 4096;
constexpr uint64_t kSolidState = 1;
constexpr uint8_t kSolidStateFlag = 0x20;

uint64_t identifyField(const IdentifyPhysicalDriveReply& reply, std::size_t offset, unsigned int width)
{
    uint64_t value = 0;
    // A failed read gives 0, the same as a field that holds 0, so every test below treats an
    // unreadable field like a zero one.
    if (!readLittleEndian(reply.bytes(), reply.byteSize(), offset, width, value)) {
        return 0;
    }
    return value;
}

bool isSolidState(const IdentifyPhysicalDriveReply& reply)
{
    // Either test is enough: a speed field of exactly 1, or bit 0x20 of the drive-flags byte.
    // Callers ask isMediumUnknown only when this is false, so solid state always wins.
    return identifyField(reply, kRotationalSpeed, 4) == kSolidState ||
           (identifyField(reply, kDriveFlags, 1) & kSolidStateFlag) != 0;
}

// Neither rotating nor solid state: the drive reports no speed and bit 0 of
// the state flags is clear.
bool isMediumUnknown(const IdentifyPhysicalDriveReply& reply)
{
    return (identifyField(reply, kStateFlags, 1) & 0x01) == 0 && identifyField(reply, kRotationalSpeed, 4) == 0;
}

// The interfaces with solid-state and unknown-medium variants.
struct MediumVariants {
    // base is matched against the text GetProtocolInterfaceText gives; solidState or unknown
    // replaces it.
    const char* base;
    const char* solidState;
    const char* unknown;
};

const MediumVariants kMediumVariants[] = {
    {ATTR_VALUE_INTERFACE_SATA, ATTR_VALUE_INTERFACE_SATA_SSD, ATTR_VALUE_INTERFACE_SATA_UNKNOWN},
    {ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_INTERFACE_SAS_SSD, ATTR_VALUE_INTERFACE_SAS_UNKNOWN},
    {ATTR_VALUE_INTERFACE_NVME_HDD, ATTR_VALUE_INTERFACE_NVME_SSD, ATTR_VALUE_INTERFACE_NVME_UNKNOWN},
};

// Exact string match against each base. Null means the interface has no medium variants: its text
// stays unchanged and its media type is OTHER.
const MediumVariants* mediumVariants(const std::string& interfaceText)
{
    for (const MediumVariants& variants : kMediumVariants) {
        if (interfaceText == variants.base) {
            return &variants;
        }
    }
    return nullptr;
}

// Suffixes of the failure reasons that have a name of their own.
const std::pair<uint8_t, const char*> kFailureReasons[] = {
    {0, ATTR_VALUE_LAST_FAILURE_REASON_NO_FAILURE},
    {1, ATTR_VALUE_LAST_FAILURE_REASON_INIT_REPLACEMENT_TOO_SMALL},
    {2, ATTR_VALUE_LAST_FAILURE_REASON_ERROR_ERASING_RIS},
    {3, ATTR_VALUE_LAST_FAILURE_REASON_ERROR_SAVING_RIS},
    {4, ATTR_VALUE_LAST_FAILURE_REASON_FAIL_DRIVE_COMMAND},
    {5, ATTR_VALUE_LAST_FAILURE_REASON_MARK_BAD_FAILED},
    {6, ATTR_VALUE_LAST_FAILURE_REASON_MARK_BAD_FAILED_IN_FINISH_REMAP},
    {7, ATTR_VALUE_LAST_FAILURE_REASON_TIMEOUT},
    {8, ATTR_VALUE_LAST_FAILURE_REASON_AUTOSENSE_FAILED},
    {9, ATTR_VALUE_LAST_FAILURE_REASON_MEDIUM_ERROR_1},
    {10, ATTR_VALUE_LAST_FAILURE_REASON_MEDIUM_ERROR_2},
    {11, ATTR_VALUE_LAST_FAILURE_REASON_NOT_READY_BAD_SENSE},
    {12, ATTR_VALUE_LAST_FAILURE_REASON_NOT_READY},
    {13, ATTR_VALUE_LAST_FAILURE_REASON_HARDWARE_ERROR},
    {14, ATTR_VALUE_LAST_FAILURE_REASON_ABORTED_COMMAND},
    {15, ATTR_VALUE_LAST_FAILURE_REASON_WRITE_PROTECTED},
    {16, ATTR_VALUE_LAST_FAILURE_REASON_SPIN_UP_FAILURE_IN_RECOVER},
    {17, ATTR_VALUE_LAST_FAILURE_REASON_REBUILD_WRITE_ERROR},
    {18, ATTR_VALUE_LAST_FAILURE_REASON_HOT_PLUG_REPLACEMENT_TOO_SMALL},
    {19, ATTR_VALUE_LAST_FAILURE_REASON_BUS_RESET_RECOVERY_ABORTED},
    {20, ATTR_VALUE_LAST_FAILURE_REASON_HOT_REMOVED},
    {21, ATTR_VALUE_LAST_FAILURE_REASON_INIT_REQUEST_SENSE_FAILED},
    {22, ATTR_VALUE_LAST_FAILURE_REASON_INIT_START_UNIT_FAILED},
    {23, ATTR_VALUE_LAST_FAILURE_REASON_INQUIRY_FAILED},
    {24, ATTR_VALUE_LAST_FAILURE_REASON_NON_DISK_DEVICE},
    {25, ATTR_VALUE_LAST_FAILURE_REASON_READ_CAPACITY_FAILED},
    {26, ATTR_VALUE_LAST_FAILURE_REASON_INVALID_BLOCK_SIZE},
    {27, ATTR_VALUE_LAST_FAILURE_REASON_HOT_PLUG_REQUEST_SENSE_FAILED},
    {28, ATTR_VALUE_LAST_FAILURE_REASON_HOT_PLUG_START_UNIT_FAILED},
    {29, ATTR_VALUE_LAST_FAILURE_REASON_WRITE_ERROR_AFTER_REMAP},
    {30, ATTR_VALUE_LAST_FAILURE_REASON_INIT_RESET_RECOVERY_ABORTED},
    {31, ATTR_VALUE_LAST_FAILURE_REASON_DEFERRED_WRITE_ERROR},
    {32, ATTR_VALUE_LAST_FAILURE_REASON_MISSING_IN_SAVE_RIS},
    {33, ATTR_VALUE_LAST_FAILURE_REASON_WRONG_REPLACE},
    {34, ATTR_VALUE_LAST_FAILURE_REASON_GDP_VPD_INQUIRY_FAILED},
    {35, ATTR_VALUE_LAST_FAILURE_REASON_GDP_MODE_SENSE_FAILED},
    {36, ATTR_VALUE_LAST_FAILURE_REASON_DRIVE_NOT_IN_48BIT_MODE},
    {37, ATTR_VALUE_LAST_FAILURE_REASON_HOT_PLUG_DRIVE_TYPE_MIX},
    {38, ATTR_VALUE_LAST_FAILURE_REASON_INIT_DRIVE_TYPE_MIX},
    {39, ATTR_VALUE_LAST_FAILURE_REASON_PROTOCOL_ADAPTER_FAILED},
    {40, ATTR_VALUE_LAST_FAILURE_REASON_FAULTY_ID_BAY_EMPTY},
    {41, ATTR_VALUE_LAST_FAILURE_REASON_FAULTY_ID_BAY_OCCUPIED},
    {42, ATTR_VALUE_LAST_FAILURE_REASON_FAULTY_ID_INVALID_BAY},
    {43, ATTR_VALUE_LAST_FAILURE_REASON_WRITE_RETRIES_FAILED},
    {48, ATTR_VALUE_LAST_FAILURE_REASON_INVALID_TARGET_TSH},
    {49, ATTR_VALUE_LAST_FAILURE_REASON_CHIM_HUNG_BUS},
    {50, ATTR_VALUE_LAST_FAILURE_REASON_HOT_PLUG_DOMAIN_VALIDATION_FAILED},
    {51, ATTR_VALUE_LAST_FAILURE_REASON_INIT_DOMAIN_VALIDATION_FAILED},
    {52, ATTR_VALUE_LAST_FAILURE_REASON_INIT_HOT_PLUG_PROBE_FAILED},
    {53, ATTR_VALUE_LAST_FAILURE_REASON_CHIM_SCAN_FAILED},
    {54, ATTR_VALUE_LAST_FAILURE_REASON_QUEUE_FULL_ON_ZERO},
    {55, ATTR_VALUE_LAST_FAILURE_REASON_SMART_ERROR_REPORTED},
    {56, ATTR_VALUE_LAST_FAILURE_REASON_PHY_RESET_FAILED},
    {64, ATTR_VALUE_LAST_FAILURE_REASON_ONLY_ONE_CTLR_CAN_SEE_DRIVE},
    {65, ATTR_VALUE_LAST_FAILURE_REASON_KC_VOLUME_FAILED},
    {66, ATTR_VALUE_LAST_FAILURE_REASON_UNEXPECTED_REPLACEMENT},
    {128, ATTR_VALUE_LAST_FAILURE_REASON_OFFLINE_ERASE},
    {129, ATTR_VALUE_LAST_FAILURE_REASON_OFFLINE_TOO_SMALL},
    {130, ATTR_VALUE_LAST_FAILURE_REASON_OFFLINE_DRIVE_TYPE_MIX},
    {131, ATTR_VALUE_LAST_FAILURE_REASON_OFFLINE_ERASE_COMPLETE},
};

// The SAS link-rate codes with a name of their own, as suffixes of the
// three link-rate attributes.
const char* linkRateSuffix(uint8_t code)
{
    // Codes 0, 4 to 7, and 12 and above all give "UNKNOWN".
    switch (code) {
    case 1: return "PHY_DISABLED";
    case 2: return "NEGOTIATION_FAILED";
    case 3: return "SATA_SPIN_UP_HOLD";
    case 8: return "1_5_GBPS";
    case 9: return "3_0_GBPS";
    case 10: return "6_0_GBPS";
    case 11: return "12_0_GBPS";
    default: return "UNKNOWN";
    }
}

} // namespace

Core::OperationReturn SendIdentifyPhysicalDrive(Core::DevicePtr controller, BMICDevice& transport,
                                                uint16_t driveIndex, IdentifyPhysicalDriveReply& reply)
{
    static_cast<void>(controller); // held by the parameter until the call returns
    // executeCommandAndPublishStatus sends the command through transport and writes its status
    // into result, which starts as success.
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, 1> command(driveIndex);
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    Operations::executeCommandAndPublishStatus(command, transport, result);
    reply = command.getBuffer();
    return result;
}

std::string GetProtocolInterfaceText(uint8_t deviceType)
{
    // Types 3, 4 and 10 to 254 fall to the unknown text.
    switch (deviceType) {
    case 1: return ATTR_VALUE_INTERFACE_SATA;
    case 2: return ATTR_VALUE_INTERFACE_SAS;
    case 5: return ATTR_VALUE_INTERFACE_EXPANDER;
    case 6: return ATTR_VALUE_INTERFACE_SEP;
    case 7: return ATTR_VALUE_INTERFACE_CONTROLLER;
    case 8: return ATTR_VALUE_INTERFACE_SMP;
    case 9: return ATTR_VALUE_INTERFACE_NVME_HDD;
    case 255: return ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED;
    default: return ATTR_VALUE_INTERFACE_UNKNOWN;
    }
}

std::string GetPhysicalDriveInterfaceText(IdentifyPhysicalDriveReply reply)
{
    // Device type 2 with a speed of 1 gives the SAS SSD text. Speed 0 with bit 0 of the state
    // flags clear gives the SAS unknown text. Otherwise the plain SAS text stays.
    std::string text = GetProtocolInterfaceText(static_cast<uint8_t>(identifyField(reply, kDeviceType, 1)));
    if (const MediumVariants* variants = mediumVariants(text)) {
        if (isSolidState(reply)) {
            text = variants->solidState;
        } else if (isMediumUnknown(reply)) {
            text = variants->unknown;
        }
    }
    // Block size is checked for every interface, including those with no medium variants. Any
    // value other than 4096, or a failed read, adds nothing.
    if (identifyField(reply, kBlockSize, 2) == kBlockSize4K) {
        text += "_4K";
    }
    return text;
}

std::string GetMediaTypeText(IdentifyPhysicalDriveReply reply)
{
    // Uses the same interface classification as GetPhysicalDriveInterfaceText, without the 4K
    // suffix. Only interfaces in kMediumVariants can become SSD or HDD.
    const std::string text = GetProtocolInterfaceText(static_cast<uint8_t>(identifyField(reply, kDeviceType, 1)));
    if (mediumVariants(text) == nullptr) {
        return ATTR_VALUE_MEDIA_TYPE_OTHER;
    }
    if (isSolidState(reply)) {
        return ATTR_VALUE_MEDIA_TYPE_SSD;
    }
    // HDD remains when the speed is neither 1 nor 0, or when bit 0 of the state flags is set while
    // no solid-state test matched.
    return isMediumUnknown(reply) ? ATTR_VALUE_MEDIA_TYPE_OTHER : ATTR_VALUE_MEDIA_TYPE_HDD;
}

std::string GetProtocolAttributeValue(IdentifyPhysicalDriveReply reply)
{
    // Reads the device-type byte directly, so types 5 to 8 and 255, which do have interface texts,
    // give PROTOCOL_OTHER here.
    switch (identifyField(reply, kDeviceType, 1)) {
    case 1: return ATTR_VALUE_PROTOCOL_SATA;
    case 2: return ATTR_VALUE_PROTOCOL_SAS;
    case 9: return ATTR_VALUE_PROTOCOL_NVME;
    default: return ATTR_VALUE_PROTOCOL_OTHER;
    }
}

std::string GetSmrSupportText(IdentifyPhysicalDriveReply reply)
{
    // Bits are tested in the order 0x800, 0x1000, 0x2000, and the first set one wins: 0x1800 gives
    // HA, 0x3000 gives HM. No bit set, or a failed read, gives NONE.
    const uint64_t flags = identifyField(reply, kMiscellaneousFlags, 4);
    if ((flags & 0x800) != 0) return ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HA;
    if ((flags & 0x1000) != 0) return ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HM;
    if ((flags & 0x2000) != 0) return ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_DM;
    return ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE;
}

std::string GetLastFailureReasonText(uint8_t code)
{
    // Linear search of kFailureReasons. Codes absent from it (44 to 47, 57 to 63, 67 to 127, 132
    // and above) give UNKNOWN.
    for (const auto& [reason, text] : kFailureReasons) {
        if (reason == code) {
            return text;
        }
    }
    return ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN;
}

std::string GetMaximumLinkRateText(uint8_t code)
{
    // The result is the literal prefix text plus the suffix: code 11 gives
    // "ATTR_VALUE_MAXIMUM_LINK_RATE_12_0_GBPS" and code 0 gives
    // "ATTR_VALUE_MAXIMUM_LINK_RATE_UNKNOWN".
    return std::string("ATTR_VALUE_MAXIMUM_LINK_RATE_") + linkRateSuffix(code);
}

std::string GetNegotiatedLinkRateText(uint8_t code)
{
    // Same pattern with the negotiated prefix: code 9 gives
    // "ATTR_VALUE_NEGOTIATED_LINK_RATE_3_0_GBPS".
    return std::string("ATTR_VALUE_NEGOTIATED_LINK_RATE_") + linkRateSuffix(code);
}

std::string GetNegotiatedPhysicalLinkRateText(uint8_t code)
{
    // Same pattern again: code 1 gives "ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PHY_DISABLED".
    return std::string("ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_") + linkRateSuffix(code);
}

} // namespace Schema
