/*
 * Flashes firmware on PhysicalDrive and NonVelaArrayPhysicalDrive devices, and holds free helpers
 * for downloads and capability trees. Both capabilityImpl and visit branch on device type and
 * protocol. NVMe NonVelaArrayPhysicalDrive devices go to the NVMe path, and all others go to
 * flashScsiAtaDrive. That path chooses SCSI WRITE BUFFER or ATA DOWNLOAD MICROCODE by which
 * argument is present, then calls sendDownload. sendDownload works out the segment size, reads the
 * caller's buffer, checks that the CDB fields fit, and builds commands through a callback once per
 * phase. A DownloadModes table gives each protocol's modes and limits.
 */
#include "storage_library/operations/writeFlashPhysicalDrive.h"
#include "storage_library/operations/bufferArguments.h"

#include "storage_library/commands/ataDownloadMicrocode.h"
#include "storage_library/commands/firmwareSegments.h"
#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <algorithm>
#include <cstdint>

namespace Operations {

namespace {

// These limits are returned by driverWriteBufferLimit. LIMITED_DRIVER_TRANSFER applies only under
// the two driver names listed there.
constexpr uint32_t LIMITED_DRIVER_TRANSFER = 0x3F000;
constexpr uint32_t FULL_TRANSFER = 0xFFFFFF;
constexpr uint8_t ACTIVATE_DEFERRED = 0x0F;
constexpr uint8_t DOWNLOAD_DEFERRED = 0x0E;
// DOWNLOAD_THEN_ACTIVATE is never sent as-is: sendDownload turns it into a DOWNLOAD_DEFERRED
// download followed by an ACTIVATE_DEFERRED command.
constexpr uint8_t DOWNLOAD_THEN_ACTIVATE = 0xEF;

// WRITE BUFFER table: mode 5 takes the whole image, while modes 7 and 14 are segmented by
// ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE. Fields count single bytes, up to SCSIWriteBuffer::MAX_FIELD.
const DownloadModes DRIVE_WRITE_BUFFER = {{5}, {7, 14}, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, 1,
                                          SCSIWriteBuffer::MAX_FIELD, "Activating firmware SCSI WRITE BUFFER"};
// ATA table: subcommand 7 takes the whole image, while 3 and 14 are segmented. Fields count in
// SCSIATADownloadMicrocode::BLOCK units, up to MAX_BLOCKS.
const DownloadModes DRIVE_DOWNLOAD_MICROCODE = {{7},
                                                {3, 14},
                                                ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE,
                                                SCSIATADownloadMicrocode::BLOCK,
                                                SCSIATADownloadMicrocode::MAX_BLOCKS,
                                                "Activating firmware ATA DOWNLOAD UCODE"};

bool listed(std::initializer_list<uint8_t> modes, uint8_t mode)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// The segment size of the mode's commands, or 0 after refusing the
// download. Whole-image modes take the image as one segment.
uint32_t segmentSize(const Core::DeviceOperation& operation, const DownloadModes& modes, uint8_t mode,
                     uint32_t size, Core::OperationReturn& result)
{
    // A whole-image mode uses the requested size as its segment; for example, mode 5 with buffer
    // size 4096 gives 4096. A size of 0 yields fieldUnit instead, which keeps the result nonzero
    // and leaves the refusal of size 0 to readCallerBuffer.
    if (listed(modes.whole, mode)) {
        return size == 0 ? modes.fieldUnit : size;
    }
    // A mode in neither list is refused with ARGUMENT_INVALID. DOWNLOAD_THEN_ACTIVATE passes and
    // is segmented like the listed modes.
    if (!listed(modes.segmented, mode) && mode != DOWNLOAD_THEN_ACTIVATE) {
        result = Core::OperationReturn(ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        return 0;
    }
    if (!operation.hasArgument(modes.transferSizeArgument)) {
        // This is the same default that transferSizeArgumentCapability publishes as the default
        // instance.
        return WriteFlashPhysicalDrive::DEFAULT_TRANSFER_SIZE;
    }
    // A segment size of 0 would never advance, and a negative one is no size.
    const int transfer = Common::toInt(operation.getArgumentString(modes.transferSizeArgument));
    if (transfer <= 0) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, modes.transferSizeArgument, result);
        return 0;
    }
    return static_cast<uint32_t>(transfer);
}

// Sends the image by the mode with commands built by make(mode, image,
// size, segment size); see sendWriteBufferDownload.
template <class Make>
void sendDownload(const Core::DeviceOperation& operation, const DownloadModes& modes, uint8_t mode,
                  Core::OperationReturn& result, Make make)
{
    // The size text is read here only to size a whole-image segment. readCallerBuffer below parses
    // and checks the arguments itself.
    const uint32_t requested = static_cast<uint32_t>(Common::toInt(operation.getArgumentString(ATTR_NAME_BUFFER_SIZE)));
    const uint32_t segment = segmentSize(operation, modes, mode, requested, result);
    if (segment == 0) {
        return;
    }
    // Address and size must be whole decimal texts; address 0 and size 0
    // are refused before anything is read or sent.
    CallerBuffer buffer;
    // UINT32_MAX as the limit leaves the real limit on the image size to segmentsFit.
    if (!readCallerBuffer(operation, UINT32_MAX, buffer, result)) {
        return;
    }
    const unsigned char* image = buffer.data;
    const uint32_t size = buffer.size;
    // What the CDB fields cannot carry is refused before the first segment.
    if (!FirmwareSegments::segmentsFit(size, segment, modes.fieldUnit, modes.fieldMaximum)) {
        // The refusal names the argument that set the segment: the buffer size for whole-image
        // modes, the transfer size otherwise.
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                              listed(modes.whole, mode) ? ATTR_NAME_BUFFER_SIZE : modes.transferSizeArgument,
                              result);
        return;
    }
    if (mode != DOWNLOAD_THEN_ACTIVATE) {
        // This is a single phase. For a whole-image mode the segment equals the image size, so the
        // image goes in one piece; for mode 7 with transfer size 32768, segments of 32768 are
        // passed.
        make(mode, image, size, listed(modes.whole, mode) ? size : segment);
        return;
    }
    // Mode 239 first sends the image as DOWNLOAD_DEFERRED with the segment size. Only when that
    // succeeds is the activation traced and ACTIVATE_DEFERRED sent with no image, size 0 and
    // segment 0.
    make(DOWNLOAD_DEFERRED, image, size, segment);
    if (result.isSuccess()) {
        Common::Trace().printf(Common::TRACE_FLASH, "%s", modes.activationText);
        make(ACTIVATE_DEFERRED, nullptr, 0, 0);
    }
}

} // namespace

// A drive whose parent array controller has either of the two listed driver names is limited to
// LIMITED_DRIVER_TRANSFER. Every other drive, including one with no array controller above it,
// gets FULL_TRANSFER.
uint32_t driverWriteBufferLimit(Core::DevicePtr device)
{
    const Core::DevicePtr controller = findParentArrayController(device);
    if (controller && (controller->attributeEquals(ATTR_NAME_DRIVER_NAME, "archba.sys") ||
                       controller->attributeEquals(ATTR_NAME_DRIVER_NAME, "aacraid"))) {
        return LIMITED_DRIVER_TRANSFER;
    }
    return FULL_TRANSFER;
}

bool requireBufferArguments(const Core::DeviceOperation& operation, Core::OperationReturn& result)
{
    // Both arguments are checked, so the result reports each missing one rather than only the
    // first.
    if (!operation.hasArgument(ATTR_NAME_BUFFER_ADDRESS)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_ADDRESS, result);
    }
    if (!operation.hasArgument(ATTR_NAME_BUFFER_SIZE)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE, result);
    }
    // This is true only when neither argument was missing and result was already successful on
    // entry.
    return result.isSuccess();
}

void sendWriteBufferDownload(const Core::DeviceOperation& operation, const DownloadModes& modes, uint8_t mode,
                             uint8_t bufferId, SCSIDevice& transport, Core::OperationReturn& result,
                             AfterDownloadCommand afterEach)
{
    sendDownload(operation, modes, mode, result,
                 [&](uint8_t commandMode, const unsigned char* image, uint32_t size, uint32_t segment) {
                     // Because this check comes first, a failed download phase stops any later
                     // command.
                     if (!result.isSuccess()) {
                         return;
                     }
                     FlashPhysicalDriveFirmware command(commandMode, image, size, segment, bufferId);
                     executeCommandAndPublishStatus(command, transport, result);
                     // afterEach, when given, sees each command after its status is published,
                     // whatever that status is.
                     if (afterEach != nullptr) {
                         afterEach(command);
                     }
                 });
}

void sendDownloadMicrocode(const Core::DeviceOperation& operation, const DownloadModes& modes, uint8_t subcommand,
                           SCSIDevice& transport, Core::OperationReturn& result)
{
    // This works like sendWriteBufferDownload, but builds FlashATAPhysicalDriveFirmware commands,
    // with no buffer ID, no callback after each command and no check of result before each one.
    sendDownload(operation, modes, subcommand, result,
                 [&](uint8_t commandMode, const unsigned char* image, uint32_t size, uint32_t segment) {
                     FlashATAPhysicalDriveFirmware command(commandMode, image, size, segment);
                     executeCommandAndPublishStatus(command, transport, result);
                 });
}

Common::shared_ptr<Core::Capability> flashCapabilityClass(const char* name, const char* instanceType,
                                                          const char* range)
{
    // Every flash argument class is single-valued and absolute; only the name, instance type and
    // range differ.
    return Common::shared_ptr<Core::Capability>(new CapabilityClass(
        name, instanceType, ATTR_VALUE_CARDINALITY_SINGLE, ATTR_VALUE_ACTION_ABSOLUTE, range));
}

Common::shared_ptr<Core::Capability> flashCapabilityInstance(const Core::AttributeValue& value, bool isDefault,
                                                             bool isCurrent)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(isCurrent)));
}

Common::shared_ptr<Core::Capability> bufferArgumentCapability(const char* name, const std::string& maximum,
                                                              const std::string& minimum)
{
    Common::shared_ptr<Core::Capability> argument =
        flashCapabilityClass(name, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // An empty minimum or maximum text leaves that bound unpublished. The one instance always
    // holds the empty string.
    if (!minimum.empty()) {
        argument->setAttribute(Core::AttributePair(ATTR_NAME_MINIMUM_VALUE, Core::AttributeValue(minimum)));
    }
    if (!maximum.empty()) {
        argument->setAttribute(Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Core::AttributeValue(maximum)));
    }
    argument->addChild(flashCapabilityInstance(Core::AttributeValue("")));
    return argument;
}

Common::shared_ptr<Core::Capability> writeBufferIdCapability()
{
    Common::shared_ptr<Core::Capability> bufferId = flashCapabilityClass(
        ATTR_NAME_SCSI_WRITE_BUFFER_ID, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // Buffer IDs are published with maximum 255, and value 0 is both the default and the current
    // one.
    bufferId->setAttribute(Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Core::AttributeValue("255")));
    bufferId->addChild(flashCapabilityInstance(Core::AttributeValue(static_cast<unsigned char>(0)), true, true));
    return bufferId;
}

Common::shared_ptr<Core::Capability> transferSizeArgumentCapability(const char* name, uint32_t maximum,
                                                                    uint32_t defaultValue)
{
    Common::shared_ptr<Core::Capability> argument =
        flashCapabilityClass(name, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    argument->setAttribute(
        Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Core::AttributeValue(std::to_string(maximum))));
    // The maximum is published as decimal text. The given default value is marked as both the
    // default and the current instance.
    argument->addChild(flashCapabilityInstance(Core::AttributeValue(static_cast<unsigned int>(defaultValue)), true,
                                               true));
    return argument;
}

Core::FilterReturn filterDriveBehindController(Core::DevicePtr device)
{
    FilterControllerStatus controllerStatus;
    // The activation check runs only when the controller status check passes, so the first refusal
    // is the one returned.
    Core::FilterReturn verdict = controllerStatus.filter(device);
    if (verdict.isAvailable()) {
        FilterOFAStatus activation(true);
        verdict = activation.filter(device);
    }
    return verdict;
}

WriteFlashPhysicalDrive::WriteFlashPhysicalDrive() : Core::DeviceOperation(7) {}

std::string WriteFlashPhysicalDrive::nameImpl() const
{
    return OPERATION_WRITE_FLASH_PHYSICAL_DRIVE;
}

Common::shared_ptr<Core::Filter> WriteFlashPhysicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashPhysicalDriveFilter());
}

Core::FilterReturn WriteFlashPhysicalDriveFilter::filterImpl(Core::DevicePtr device)
{
    // PhysicalDrive devices get the controller status and activation checks.
    // NonVelaArrayPhysicalDrive devices pass with no checks, and every other type is not
    // applicable.
    if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        return filterDriveBehindController(device);
    }
    Core::FilterReturn verdict;
    if (!device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
    }
    return verdict;
}

uint32_t WriteFlashPhysicalDrive::maxWriteBufferTransferSize(Core::DevicePtr drive)
{
    // A NonVelaArrayPhysicalDrive is never held to a driver's limit; only PhysicalDrive devices
    // look at the parent controller's driver.
    if (drive->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
        return FULL_TRANSFER;
    }
    return driverWriteBufferLimit(drive);
}

Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::transferSizeCapability(Core::DevicePtr drive,
                                                                                     const char* name)
{
    return transferSizeArgumentCapability(name, maxWriteBufferTransferSize(drive), DEFAULT_TRANSFER_SIZE);
}

Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::capabilityImpl(Core::DevicePtr device)
{
    // A PhysicalDrive always gets the SCSI/ATA tree, whatever its protocol. A
    // NonVelaArrayPhysicalDrive gets the NVMe tree only for NVMe, and any other type gets an empty
    // capability.
    if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        return scsiAtaCapability(device);
    }
    if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
        return device->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_NVME) ? nvmeCapability(device)
                                                                                     : scsiAtaCapability(device);
    }
    return Common::shared_ptr<Core::Capability>(new Core::Capability());
}

Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::scsiAtaCapability(Core::DevicePtr drive)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    root->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_ADDRESS));
    const std::string anySize = std::to_string(0xFFFFFFFFu);

    Common::shared_ptr<Core::Capability> modes = flashCapabilityClass(
        ATTR_NAME_SCSI_WRITE_BUFFER_MODE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Mode 7 is both default and current, matching flashScsiAtaDrive's default. Mode 5 sends the
    // image in one command, so its buffer size is capped at the drive's transfer limit and it has
    // no transfer size. Modes 7, 14 and 239 carry a transfer size plus an effectively unbounded
    // buffer size.
    for (const uint8_t mode : {5, 7, 14, 239}) {
        Common::shared_ptr<Core::Capability> instance =
            flashCapabilityInstance(Core::AttributeValue(static_cast<unsigned char>(mode)), mode == 7, mode == 7);
        if (mode == 5) {
            instance->addChild(
                bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE, std::to_string(maxWriteBufferTransferSize(drive))));
        } else {
            instance->addChild(transferSizeCapability(drive, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE));
            instance->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE, anySize));
        }
        modes->addChild(instance);
    }
    root->addChild(modes);

    // Only SATA drives are offered ATA DOWNLOAD MICROCODE. Subcommand 7 is whole-image and so has
    // no transfer-size argument, and every subcommand caps the buffer size at
    // ATA_MAXIMUM_WHOLE_IMAGE.
    if (drive->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA)) {
        Common::shared_ptr<Core::Capability> subcommands =
            flashCapabilityClass(ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND,
                                 ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
        for (const uint8_t subcommand : {3, 7, 14, 239}) {
            Common::shared_ptr<Core::Capability> instance =
                flashCapabilityInstance(Core::AttributeValue(static_cast<unsigned char>(subcommand)));
            if (subcommand != 7) {
                instance->addChild(
                    transferSizeCapability(drive, ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE));
            }
            instance->addChild(
                bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE, std::to_string(ATA_MAXIMUM_WHOLE_IMAGE)));
            subcommands->addChild(instance);
        }
        root->addChild(subcommands);
    }
    return root;
}

Core::OperationReturn WriteFlashPhysicalDrive::visit(Schema::PhysicalDrive& drive)
{
    return flashAndName(drive, false);
}

Core::OperationReturn WriteFlashPhysicalDrive::visit(Schema::NonVelaArrayPhysicalDrive& drive)
{
    // Only a NonVelaArrayPhysicalDrive can take the NVMe path; a PhysicalDrive always goes to
    // flashScsiAtaDrive.
    return flashAndName(drive, drive.attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_NVME));
}

Core::OperationReturn WriteFlashPhysicalDrive::flashAndName(Core::Device& drive, bool nvme)
{
    const Core::DevicePtr self = drive.GetSharedSelf();
    Core::OperationReturn result = nvme ? flashNvmeDrive(self) : flashScsiAtaDrive(self);
    // The drive's unique ID is attached on success and failure alike, unless it is empty.
    result.setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_UNIQUE_ID, Core::AttributeValue(drive.getAttributeString(ATTR_NAME_UNIQUE_ID))));
    return result;
}

Core::OperationReturn WriteFlashPhysicalDrive::flashScsiAtaDrive(Core::DevicePtr drive)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // When the ATA subcommand argument is present it chooses ATA, even if a WRITE BUFFER mode is
    // also given.
    const bool ata = hasArgument(ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND);
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(drive.get());
    // A drive that is not a SCSIDevice is reported unreachable before any argument is checked.
    if (transport == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }
    uint8_t mode = 7;
    if (ata) {
        mode = Common::toUnsignedChar(getArgumentString(ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND));
    } else if (hasArgument(ATTR_NAME_SCSI_WRITE_BUFFER_MODE)) {
        mode = Common::toUnsignedChar(getArgumentString(ATTR_NAME_SCSI_WRITE_BUFFER_MODE));
    }
    // Only ACTIVATE_DEFERRED skips the check that both buffer arguments are present.
    if (mode != ACTIVATE_DEFERRED && !requireBufferArguments(*this, result)) {
        return result;
    }
    if (ata) {
        Common::Trace().printf(Common::TRACE_FLASH, "Flash started ATA DOWNLOAD UCODE - mode:0x%02X", mode);
        sendDownloadMicrocode(*this, DRIVE_DOWNLOAD_MICROCODE, mode, *transport, result);
    } else {
        Common::Trace().printf(Common::TRACE_FLASH, "Flash started SCSI WRITE BUFFER - mode:0x%02X", mode);
        // WRITE BUFFER downloads from this operation always use buffer ID 0 and no callback
        // between commands.
        sendWriteBufferDownload(*this, DRIVE_WRITE_BUFFER, mode, 0, *transport, result, nullptr);
    }
    // The outcome trace reflects the final result across every phase sent.
    Common::Trace().printf(Common::TRACE_FLASH, "%s", result.isSuccess() ? "Flash succeeded" : "Flash failed");
    return result;
}

} // namespace Operations
