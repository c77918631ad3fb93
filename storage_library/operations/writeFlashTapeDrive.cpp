/*
 * Flashes a tape drive by SCSI WRITE BUFFER from the caller's memory. visit reads the mode and
 * buffer id and requires the buffer arguments unless the mode is 0x0F. It then hands the download
 * to sendWriteBufferDownload, along with the tape's mode table and a tracer for command status.
 * capabilityImpl advertises modes 4, 5, 6, 7, 14 and 239, and the filter defers to
 * filterDriveBehindController.
 */
#include "storage_library/operations/writeFlashTapeDrive.h"

#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/writeFlashPhysicalDrive.h"

namespace Operations {

namespace {

// sendWriteBufferDownload interprets this table. Its first two groups split 4 and 5 from 6, 7 and
// 14, the same split capabilityImpl makes between whole-image modes and modes that take a transfer
// size.
const DownloadModes TAPE_WRITE_BUFFER = {{4, 5}, {6, 7, 14}, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, 1,
                                         SCSIWriteBuffer::MAX_FIELD, "Activating firmware SCSI WRITE BUFFER"};

// Passed to sendWriteBufferDownload as its status tracer. Each field is cast to a plain integer so
// it matches the printf format, with the SCSI status and sense bytes shown as two hex digits.
void traceCommandStatus(const SCSIStatus& command)
{
    Common::Trace().printf(Common::TRACE_FLASH,
                           "\nLowLevelStatus...%d\nCommandStatus....0x%X\nScsiStatus.......0x%02X\n"
                           "SenseKey.........0x%02X\nASC..............0x%02X\nASCQ.............0x%02X\n",
                           static_cast<int>(command.getLowLevelStatus()),
                           static_cast<unsigned>(command.getCommandStatus()),
                           static_cast<unsigned>(command.scsiStatus()), static_cast<unsigned>(command.senseKey()),
                           static_cast<unsigned>(command.asc()), static_cast<unsigned>(command.ascq()));
}

} // namespace

WriteFlashTapeDrive::WriteFlashTapeDrive() : Core::DeviceOperation(7) {}

std::string WriteFlashTapeDrive::nameImpl() const
{
    return OPERATION_WRITE_FLASH_TAPE_DRIVE;
}

Common::shared_ptr<Core::Filter> WriteFlashTapeDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashTapeDriveFilter());
}

Core::FilterReturn WriteFlashTapeDriveFilter::filterImpl(Core::DevicePtr device)
{
    return filterDriveBehindController(device);
}

// The driver's limit caps both the transfer size argument and the image size of modes 4 and 5.
uint32_t WriteFlashTapeDrive::maxWriteBufferTransferSize(Core::DevicePtr tape)
{
    return driverWriteBufferLimit(tape);
}

Common::shared_ptr<Core::Capability> WriteFlashTapeDrive::transferSizeCapability(Core::DevicePtr tape)
{
    return transferSizeArgumentCapability(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, maxWriteBufferTransferSize(tape),
                                          ADVERTISED_TRANSFER_SIZE);
}

Common::shared_ptr<Core::Capability> WriteFlashTapeDrive::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    // One address argument, attached below every mode.
    const Common::shared_ptr<Core::Capability> address = bufferArgumentCapability(ATTR_NAME_BUFFER_ADDRESS);

    root->addChild(writeBufferIdCapability());

    Common::shared_ptr<Core::Capability> modes = flashCapabilityClass(
        ATTR_NAME_SCSI_WRITE_BUFFER_MODE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Modes 4 and 5 get no transfer size, and their buffer size is capped at the driver limit.
    // Modes 6, 7, 14 and 239 take a transfer size and a buffer size up to 0xFFFFFFFF.
    for (const uint8_t mode : {4, 5, 6, 7, 14, 239}) {
        Common::shared_ptr<Core::Capability> instance =
            flashCapabilityInstance(Core::AttributeValue(static_cast<unsigned char>(mode)));
        const bool whole = mode == 4 || mode == 5;
        if (!whole) {
            instance->addChild(transferSizeCapability(device));
        }
        instance->addChild(address);
        instance->addChild(bufferArgumentCapability(
            ATTR_NAME_BUFFER_SIZE, std::to_string(whole ? maxWriteBufferTransferSize(device) : 0xFFFFFFFFu)));
        modes->addChild(instance);
    }
    root->addChild(modes);
    return root;
}

Core::OperationReturn WriteFlashTapeDrive::visit(Schema::TapeDrive& tape)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // Without a mode argument the drive gets mode 7; without a buffer id it gets 0.
    const uint8_t mode =
        hasArgument(ATTR_NAME_SCSI_WRITE_BUFFER_MODE) ? Common::toUnsignedChar(getArgumentString(ATTR_NAME_SCSI_WRITE_BUFFER_MODE)) : 7;
    const uint8_t bufferId =
        hasArgument(ATTR_NAME_SCSI_WRITE_BUFFER_ID) ? Common::toUnsignedChar(getArgumentString(ATTR_NAME_SCSI_WRITE_BUFFER_ID)) : 0;
    // Only mode 0x0F skips the buffer argument check. For every other mode a failed check returns
    // whatever requireBufferArguments put in result.
    if (mode != 0x0F && !requireBufferArguments(*this, result)) {
        return result;
    }
    Common::Trace().printf(Common::TRACE_FLASH, "Flash started SCSI WRITE BUFFER - mode:0x%02X id:0x%02X", mode,
                           bufferId);
    sendWriteBufferDownload(*this, TAPE_WRITE_BUFFER, mode, bufferId, tape, result, &traceCommandStatus);
    Common::Trace().printf(Common::TRACE_FLASH, "%s", result.isSuccess() ? "Flash succeeded" : "Flash failed");
    result.setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_UNIQUE_ID, Core::AttributeValue(tape.getAttributeString(ATTR_NAME_UNIQUE_ID))));
    return result;
}

} // namespace Operations
