#include "storage_library/operations/readSCSICommand.h"

#include "storage_library/commands/scsiDevice.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/privateSCSICommand.h"

namespace Operations {

namespace {

constexpr uint32_t kRequestSenseLength = 128;

void publishDecimal(Core::OperationReturn& result, const char* name, unsigned value)
{
    result.setAttribute(Core::AttributePair(name, Core::AttributeValue(Common::toString(value))));
}

// Sends the caller's record past the read cache, publishes its SCSI status
// and, after a non-zero status, the sense a REQUEST SENSE returns.
void sendRequest(Interface::SysMod::Command::SCSIRequest& request, SCSIDevice& transport,
                 Core::OperationReturn& result)
{
    PrivateSCSICommand command(&request, true);
    executeCommandAndPublishStatus(static_cast<ScsiCommand&>(command), transport, result);
    const uint8_t scsiStatus = command.getRequest().scsiStatus;
    publishDecimal(result, ATTR_NAME_SCSI_STATUS, scsiStatus);
    if (scsiStatus == 0) {
        return;
    }
    unsigned char sense[kRequestSenseLength] = {};
    SCSIRequestSense requestSense(sense, sizeof(sense));
    if (requestSense.execute(transport)) {
        publishDecimal(result, ATTR_NAME_SCSI_SENSE_KEY, sense[2] & 0x0Fu);
        publishDecimal(result, ATTR_NAME_SCSI_ASC, sense[12]);
        publishDecimal(result, ATTR_NAME_SCSI_ASCQ, sense[13]);
    }
}

} // namespace

ReadSCSICommand::ReadSCSICommand() : Core::DeviceOperation(0) {}

std::string ReadSCSICommand::nameImpl() const
{
    return OPERATION_READ_SCSI_COMMAND;
}

Common::shared_ptr<Core::Filter> ReadSCSICommand::pFilterImpl() const
{
    return scsiPassThroughFilter();
}

Core::OperationReturn ReadSCSICommand::visit(Core::Device& device)
{
    using Interface::SysMod::Command::SCSIRequest;
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(&device);
    if (transport == nullptr) {
        return invalidScsiDeviceResult();
    }
    Core::OperationReturn result;
    if (hasArgument(constantText(ATTR_NAME_SCSI_REQUEST))) {
        if (SCSIRequest* request = argumentPointer<SCSIRequest>(*this, ATTR_NAME_SCSI_REQUEST, result)) {
            sendRequest(*request, *transport, result);
        }
    } else if (hasArgument(constantText(ATTR_NAME_SCSI_COMMAND))) {
        if (ScsiCommand* command = argumentPointer<ScsiCommand>(*this, ATTR_NAME_SCSI_COMMAND, result)) {
            executeCommandAndPublishStatus(*command, *transport, result);
        }
    } else {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_COMMAND, result);
    }
    return result;
}

} // namespace Operations
