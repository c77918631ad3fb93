/*
 * Wraps a caller's drive firmware into a deferred-update image, writes it to the drive's
 * controller in numbered segments, then marks it pending. visit reads and checks the arguments and
 * has PhysicalDriveMuvra build the image; its overrides supply the drive's texts and append
 * activation, settle and restart instructions. visit rejects images needing more than
 * MAXIMUM_SEGMENTS, then calls writeDeferredUpdateSegments and, only on success,
 * sendDeferredUpdateStatusPending. SenseDeferredUpdateFilter gates availability: the shared
 * deferred-update verdict first, then a refusal when the drive, its controller or its port is, or
 * is becoming, HBA mode. The image's dump is traced only when a write fails.
 */
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/senseDeferredUpdate.h"
#include "storage_library/operations/writeFlashPhysicalDrive.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Operations {

namespace {

// Images are rounded up to a multiple of this before being cut into segments.
constexpr uint32_t kPadding = 512;
// The longest piece of the dump handed to a single trace call.
constexpr std::size_t kDumpSlice = 2046;
// The buffer-size limit offered for mode 5, which takes no transfer-size argument.
constexpr uint32_t kModeFiveMaximum = 0xFFFFFF;
// The upper bound offered for the transfer-size argument of every mode but 5.
constexpr uint32_t kTransferSizeMaximum = 0x20000;

// True when the drive type, the current or pending controller mode, or the current or pending port
// mode says HBA. An unassigned drive also counts when its port is, or will be, mixed.
bool isHbaMode(const std::string& driveType, const std::string& controllerMode, const std::string& pendingControllerMode,
               const std::string& portMode, const std::string& pendingPortMode)
{
    if (driveType == ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID || driveType == ATTR_VALUE_DRIVE_TYPE_HBA_MODE ||
        driveType == ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING || controllerMode == ATTR_VALUE_CONTROLLER_MODE_HBA ||
        pendingControllerMode == ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA || portMode == ATTR_VALUE_PORT_MODE_HBA ||
        pendingPortMode == ATTR_VALUE_PENDING_PORT_MODE_HBA) {
        return true;
    }
    return driveType == ATTR_VALUE_DRIVE_TYPE_UNASSIGNED &&
           (portMode == ATTR_VALUE_PORT_MODE_MIXED || pendingPortMode == ATTR_VALUE_PENDING_PORT_MODE_MIXED);
}

// A null device (no controller or no port found) gives the fallback, an unknown value that passes
// none of the HBA tests.
std::string attributeOr(const Core::DevicePtr& device, const char* name, const char* fallback)
{
    return device && device->hasAttribute(name) ? device->getAttributeString(name) : std::string(fallback);
}

class SenseDeferredUpdateFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict = deferredUpdateVerdict(device, true);
        if (!verdict.isAvailable()) {
            return verdict;
        }
        if (!device->hasAttribute(ATTR_NAME_DRIVE_TYPE)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_UNAVAILABLE);
            return verdict;
        }
        const Core::DevicePtr controller = deferredUpdateArrayController(device);
        Core::DevicePtr port;
        // Only the first associated port is consulted. With no association, port stays null and
        // its modes read as unknown.
        if (device->HasAssociation(ASSOCIATION_PORT_DEVICE)) {
            Common::shared_ptr<Core::DeviceAssociation> association = device->GetAssociation(ASSOCIATION_PORT_DEVICE);
            if (association && association->devicesBegin() != association->devicesEnd()) {
                port = *association->devicesBegin();
            }
        }
        if (isHbaMode(device->getAttributeString(ATTR_NAME_DRIVE_TYPE),
                      attributeOr(controller, ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_UNKNOWN),
                      attributeOr(controller, ATTR_NAME_PENDING_CONTROLLER_MODE,
                                  ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN),
                      attributeOr(port, ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_UNKNOWN),
                      attributeOr(port, ATTR_NAME_PENDING_PORT_MODE, ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN))) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_HBA);
        }
        return verdict;
    }
};

// Each slice is traced on its own line, and an empty text traces nothing. E.g. 5,000 characters go
// out as 2,046, 2,046 and 908.
void traceInSlices(const std::string& text)
{
    for (std::size_t at = 0; at < text.size(); at += kDumpSlice) {
        Common::Trace().printf(Common::TRACE_DEFERRED_UPDATE, "\n%s", text.substr(at, kDumpSlice).c_str());
    }
}

uint16_t driveNumber(const Schema::PhysicalDrive& drive)
{
    // Starts at 0, which is what is returned when fromString leaves it unset.
    unsigned short number = 0;
    Common::fromString(drive.getAttributeString(ATTR_NAME_DEVICE_NUMBER), number);
    return number;
}

} // namespace

// ----- the image builder of one drive

void PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra::buildInstructions(const unsigned char* firmware,
                                                                             uint32_t size, uint8_t mode, bool flag,
                                                                             uint32_t transferSize)
{
    // The base builder's instructions come first; this override only appends after them.
    Muvra::buildInstructions(firmware, size, mode, flag, transferSize);
    // Activation instructions are added only for modes 5 and 7 on a physical drive with the SCSI
    // transport. The dynamic_cast test here is what activationValue relies on when it dereferences
    // its cast.
    if ((mode == 5 || mode == 7) && drive_ && drive_->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE) &&
        dynamic_cast<SCSIDevice*>(drive_.get()) != nullptr) {
        const int activation = activationValue();
        // Value 2 gets an immediate bus device reset, and 1 or NO_ACTIVATION_STEP get nothing. 0,
        // 3 and UNKNOWN_ACTIVATION get a 10-second sleep before the reset.
        if (activation == 2) {
            addInstruction(std::unique_ptr<InstructionInterface>(new CtrlBusDeviceResetInstruction()));
        } else if (activation != 1 && activation != NO_ACTIVATION_STEP) {
            addInstruction(std::unique_ptr<InstructionInterface>(new CtrlSleepInstruction(ACTIVATION_SLEEP_MS)));
            addInstruction(std::unique_ptr<InstructionInterface>(new CtrlBusDeviceResetInstruction()));
        }
    }
    // Every image ends with a 2-second settle, START STOP UNIT and TEST UNIT READY, whatever the
    // mode.
    addInstruction(std::unique_ptr<InstructionInterface>(new CtrlSleepInstruction(SETTLE_SLEEP_MS)));
    addInstruction(std::unique_ptr<InstructionInterface>(new StartStopUnitInstruction()));
    addInstruction(std::unique_ptr<InstructionInterface>(new TestUnitReadyInstruction()));
}

int PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra::activationValue() const
{
    SCSIDevice& transport = *dynamic_cast<SCSIDevice*>(drive_.get());
    // Zeroed, so bytes the drive does not return read as 0.
    unsigned char inquiry[ReportStandardInquiry::LENGTH + 1] = {};
    ReportStandardInquiry standard(inquiry);
    Core::OperationReturn inquiryResult;
    executeCommandAndPublishStatus(static_cast<ScsiCommand&>(standard), transport, inquiryResult);
    // Byte 2 of standard inquiry data is the version. A failed inquiry or any version but 6 means
    // no activation step.
    if (!inquiryResult.isSuccess() || inquiry[2] != 6) {
        return NO_ACTIVATION_STEP;
    }
    // A missing interface attribute gives UNKNOWN_ACTIVATION, which takes the sleep-then-reset
    // path.
    if (!drive_->hasAttribute(ATTR_NAME_INTERFACE)) {
        return UNKNOWN_ACTIVATION;
    }
    if (drive_->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA)) {
        return NO_ACTIVATION_STEP;
    }
    unsigned char page[VPDPage86::LENGTH] = {};
    VPDPage86 extended(page);
    Core::OperationReturn pageResult;
    executeCommandAndPublishStatus(static_cast<ScsiCommand&>(extended), transport, pageResult);
    if (!pageResult.isSuccess()) {
        return UNKNOWN_ACTIVATION;
    }
    // The top two bits of byte 4 of page 86h. E.g. byte 0x80 gives (0x80 >> 6) & 3 = 2, a reset
    // with no sleep.
    return (page[4] >> 6) & 0x03;
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra::modelText() const
{
    return drive_ ? drive_->getAttributeString(ATTR_NAME_DRIVE_MODEL) : std::string();
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra::firmwareRevision() const
{
    // Trimmed, then cut to at most four characters; e.g. " ABC12 " gives "ABC1".
    return drive_ ? Common::trim(drive_->getAttributeString(ATTR_NAME_FIRMWARE_REVISION)).substr(0, 4) : std::string();
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra::serialNumber() const
{
    return drive_ ? drive_->getAttributeString(ATTR_NAME_SERIAL_NUMBER) : std::string();
}

std::string PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra::minimumEngineVersion() const
{
    // Empty here and for any protocol other than SATA or SAS.
    if (!drive_ || !drive_->hasAttribute(ATTR_NAME_INTERFACE)) {
        return std::string();
    }
    if (drive_->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA)) {
        return "0102";
    }
    if (drive_->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SAS)) {
        return "0101";
    }
    return std::string();
}

// ----- the operation

PhysicalDriveWriteDeferredUpdate::PhysicalDriveWriteDeferredUpdate() : Core::DeviceOperation(7) {}

std::string PhysicalDriveWriteDeferredUpdate::nameImpl() const
{
    return OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE;
}

Common::shared_ptr<Core::Filter> PhysicalDriveWriteDeferredUpdate::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new SenseDeferredUpdateFilter());
}

Common::shared_ptr<Core::Capability> PhysicalDriveWriteDeferredUpdate::capabilityImpl(Core::DevicePtr)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    root->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_ADDRESS));
    Common::shared_ptr<Core::Capability> modes = flashCapabilityClass(
        ATTR_NAME_SCSI_WRITE_BUFFER_MODE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Mode 5 gets no transfer-size argument and a 24-bit buffer-size limit. The other modes accept
    // a transfer size up to 0x20000 and any 32-bit buffer size.
    for (const uint8_t mode : {5, 7, 14, 239}) {
        Common::shared_ptr<Core::Capability> instance = flashCapabilityInstance(
            Core::AttributeValue(static_cast<unsigned char>(mode)), mode == DEFAULT_MODE, mode == DEFAULT_MODE);
        if (mode != 5) {
            instance->addChild(transferSizeArgumentCapability(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, kTransferSizeMaximum,
                                                              DEFAULT_TRANSFER_SIZE));
        }
        instance->addChild(bufferArgumentCapability(
            ATTR_NAME_BUFFER_SIZE, std::to_string(mode == 5 ? kModeFiveMaximum : 0xFFFFFFFFu)));
        modes->addChild(instance);
    }
    root->addChild(modes);
    return root;
}

uint64_t PhysicalDriveWriteDeferredUpdate::segmentCount(uint64_t imageSize)
{
    // Rounds up to 512, then divides rounding up. E.g. 70,000 bytes pad to 70,144, which needs 3
    // segments of 32,768.
    const uint64_t padded = (imageSize + kPadding - 1) / kPadding * kPadding;
    return (padded + SEGMENT_SIZE - 1) / SEGMENT_SIZE;
}

Core::OperationReturn PhysicalDriveWriteDeferredUpdate::visit(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result;
    // Address and size are both required; a missing one is published and ends the operation.
    if (!publishMissingArguments(*this, {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE}, result)) {
        return result;
    }
    CallerBuffer firmware;
    if (!readCallerBuffer(*this, 0xFFFFFFFFu, firmware, result)) {
        return result;
    }
    unsigned long long transferSize = DEFAULT_TRANSFER_SIZE;
    if (hasArgument(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE) &&
        !readBufferNumber(*this, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, 0xFFFFFFFFu, transferSize, result)) {
        return result;
    }
    uint8_t mode = DEFAULT_MODE;
    if (hasArgument(ATTR_NAME_SCSI_WRITE_BUFFER_MODE)) {
        mode = Common::toUnsignedChar(getArgumentString(ATTR_NAME_SCSI_WRITE_BUFFER_MODE));
    }

    // Refused before anything is sent: pieces the CDB fields cannot carry
    // and images of more segments than the commands can number.
    // The transfer size is at fault when the image would fit with pieces the
    // length field can carry; otherwise the image itself is too large.
    PhysicalDriveMuvra image;
    const uint32_t pieceSize = static_cast<uint32_t>(transferSize);
    if (!image.build(drive.GetSharedSelf(), firmware.data, firmware.size, mode, false, pieceSize)) {
        // The transfer size is blamed only when it exceeds CDB_FIELD_LIMIT and the same image fits
        // with pieces of that limit. A null firmware pointer is tested as size 0.
        const bool pieceAtFault =
            pieceSize > Muvra::CDB_FIELD_LIMIT &&
            Muvra::fitsCdbFields(firmware.data != nullptr ? firmware.size : 0, mode, Muvra::CDB_FIELD_LIMIT);
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                              pieceAtFault ? ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE : ATTR_NAME_BUFFER_SIZE, result);
        return result;
    }
    // Index and count each travel in one byte, so more than 255 segments (over 8,355,840 padded
    // bytes) cannot be numbered.
    if (segmentCount(image.bufferSize()) > MAXIMUM_SEGMENTS) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, result);
        return result;
    }
    // Made before the write so that a failed segment can be traced with the exact image sent.
    const std::string dump = image.dump();
    Common::Trace().printf(Common::TRACE_FLASH, "Flash Started Muvra Deferred");
    result = writeDeferredUpdateSegments(drive, image);
    if (!result.isSuccess()) {
        traceInSlices(dump);
    } else {
        // Reached only after every segment is written, and a failure to mark the image pending
        // becomes the returned result.
        result = sendDeferredUpdateStatusPending(drive);
    }
    // Runs on both paths, before the final trace.
    image.reset();
    Common::Trace().printf(Common::TRACE_FLASH, result.isSuccess() ? "Flash succeeded" : "Flash failed");
    return result;
}

Core::OperationReturn writeDeferredUpdateSegments(Schema::PhysicalDrive& drive, const Muvra& image)
{
    Core::OperationReturn result;
    const uint16_t number = driveNumber(drive);
    const uint32_t size = image.bufferSize();
    // Only traced; the loop pads the last segment itself with zeros.
    const uint64_t padded = (static_cast<uint64_t>(size) + kPadding - 1) / kPadding * kPadding;
    const uint64_t count = PhysicalDriveWriteDeferredUpdate::segmentCount(size);
    const uint32_t segmentSize = PhysicalDriveWriteDeferredUpdate::SEGMENT_SIZE;
    Common::Trace().printf(Common::TRACE_DEFERRED_UPDATE, "size:%d padded:%d chunksize:%d chunks:%d\n",
                           static_cast<int>(size), static_cast<int>(padded), static_cast<int>(segmentSize),
                           static_cast<int>(count));
    // A single segment-sized staging area, cleared and refilled on each pass.
    std::vector<unsigned char> staging(segmentSize);
    BMICDevice& transport = drive;
    // Segments are numbered from 1, and the first failed command ends the loop with its status
    // left in result.
    for (uint64_t index = 1; index <= count && result.isSuccess(); ++index) {
        const uint64_t start = (index - 1) * segmentSize;
        // The last segment takes only the bytes left and is sent zero-filled. E.g. 70,000 bytes
        // give 32,768, 32,768 and 4,464.
        const std::size_t length = static_cast<std::size_t>(std::min<uint64_t>(segmentSize, size - start));
        std::fill(staging.begin(), staging.end(), 0);
        std::memcpy(staging.data(), image.buffer() + start, length);
        Common::copy_ptr<WriteDeferredUpdateTrait::Record> data =
            Common::copy_ptr<WriteDeferredUpdateTrait::Record>::raw(segmentSize);
        std::memcpy(data.bytes(), staging.data(), segmentSize);
        // Packs the drive number's low byte, the segment count and the segment index into the
        // target's top three bytes; the number's high byte goes separately. E.g. drive 0x0105,
        // segment 2 of 3 gives target 0x05030200 and high byte 0x01.
        const uint32_t target = (static_cast<uint32_t>(number & 0xFF) << 24) |
                                (static_cast<uint32_t>(count & 0xFF) << 16) |
                                (static_cast<uint32_t>(index & 0xFF) << 8);
        SetControllerCommand<WriteDeferredUpdateTrait> command(target, static_cast<uint8_t>(number >> 8), data);
        executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
        Common::Trace().printf(Common::TRACE_DEFERRED_UPDATE,
                               result.isSuccess() ? "Muvra segment %d/%d transferred"
                                                  : "Muvra segment %d/%d transfer FAILED",
                               static_cast<int>(index), static_cast<int>(count));
    }
    return result;
}

Core::OperationReturn sendDeferredUpdateStatusPending(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result;
    const uint16_t number = driveNumber(drive);
    Common::Trace().printf(Common::TRACE_FLASH, "Queuing update on next reboot");
    Common::copy_ptr<SetDeferredUpdateStatusTrait::Record> data;
    // Zeroed so that every byte but the first, which holds STATUS_PENDING (2), is 0.
    std::memset(data.bytes(), 0, data.byteSize());
    data.bytes()[0] = static_cast<unsigned char>(PhysicalDriveWriteDeferredUpdate::STATUS_PENDING);
    SetPhysicalDriveCommand<SetDeferredUpdateStatusTrait, 0> command(number, data);
    BMICDevice& transport = drive;
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    return result;
}

} // namespace Operations
