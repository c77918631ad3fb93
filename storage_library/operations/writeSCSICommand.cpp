/*
 * Sends a caller-supplied SCSI command to the visited device, provided that device implements the
 * SCSIDevice transport. A SCSIRequest argument is checked first: it is wrapped in a
 * PrivateSCSICommand and sent. Otherwise a ScsiCommand argument is executed as it is. If neither
 * argument is present, the result carries an argument-missing status. Whenever something is sent,
 * executeCommandAndPublishStatus writes the outcome into the result.
 */
#include "storage_library/operations/writeSCSICommand.h"

#include "storage_library/commands/scsiDevice.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/privateSCSICommand.h"

namespace Operations {

WriteSCSICommand::WriteSCSICommand() : Core::DeviceOperation(7) {}

std::string WriteSCSICommand::nameImpl() const
{
    return OPERATION_WRITE_SCSI_COMMAND;
}

Common::shared_ptr<Core::Filter> WriteSCSICommand::pFilterImpl() const
{
    return scsiPassThroughFilter();
}

Core::OperationReturn WriteSCSICommand::visit(Core::Device& device)
{
    using Interface::SysMod::Command::SCSIRequest;
    // Devices that do not implement SCSIDevice give nullptr here.
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(&device);
    if (transport == nullptr) {
        // Nothing can be sent: report it, never a success with nothing done.
        return invalidScsiDeviceResult();
    }
    Core::OperationReturn result;
    if (hasArgument(constantText(ATTR_NAME_SCSI_REQUEST))) {
        // When argumentPointer yields null, nothing is sent and result stays as argumentPointer
        // left it.
        if (SCSIRequest* request = argumentPointer<SCSIRequest>(*this, ATTR_NAME_SCSI_REQUEST, result)) {
            // The read cache's ordinary rules apply.
            PrivateSCSICommand command(request, false);
            executeCommandAndPublishStatus(static_cast<ScsiCommand&>(command), *transport, result);
        }
    } else if (!hasArgument(constantText(ATTR_NAME_SCSI_COMMAND))) {
        // The missing-argument status names the ScsiCommand argument, because the SCSIRequest
        // argument was already found absent.
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_SCSI_COMMAND, result);
    } else if (ScsiCommand* command = argumentPointer<ScsiCommand>(*this, ATTR_NAME_SCSI_COMMAND, result)) {
        executeCommandAndPublishStatus(*command, *transport, result);
    }
    return result;
}

} // namespace Operations
