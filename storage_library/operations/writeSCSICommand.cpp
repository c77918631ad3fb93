#include "storage_library/operations/writeSCSICommand.h"

#include "storage_library/commands/scsiDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/privateSCSICommand.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

namespace {

class WriteSCSICommandFilter : public PassThroughFilter {
public:
    WriteSCSICommandFilter() : PassThroughFilter(Core::DeviceFinder::DIRECTION_DOWN, true) {}

private:
    std::string transportRefusal(Core::Device& device) override
    {
        return dynamic_cast<SCSIDevice*>(&device) != nullptr ? "" : ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE;
    }
};

} // namespace

WriteSCSICommand::WriteSCSICommand() : Core::DeviceOperation(7) {}

std::string WriteSCSICommand::nameImpl() const
{
    return OPERATION_WRITE_SCSI_COMMAND;
}

Common::shared_ptr<Core::Filter> WriteSCSICommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteSCSICommandFilter());
}

Core::OperationReturn WriteSCSICommand::visit(Core::Device& device)
{
    Core::OperationReturn result;
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(&device);
    if (transport == nullptr) {
        // Nothing can be sent: report it, never a success with nothing done.
        result = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
        result.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON,
                                                ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_SCSI_DEVICE));
        return result;
    }
    if (hasArgument(ATTR_NAME_SCSI_REQUEST)) {
        const Core::AttributeValue value = getArgument(ATTR_NAME_SCSI_REQUEST);
        if (!value.holds<Interface::SysMod::Command::SCSIRequest*>() || value.toSCSIRequest() == nullptr) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_REQUEST, result);
            return result;
        }
        PrivateSCSICommand command(value.toSCSIRequest(), false);
        executeCommandAndPublishStatus(static_cast<ScsiCommand&>(command), *transport, result);
        return result;
    }
    if (!hasArgument(ATTR_NAME_SCSI_COMMAND)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_SCSI_COMMAND, result);
        return result;
    }
    const Core::AttributeValue value = getArgument(ATTR_NAME_SCSI_COMMAND);
    if (!value.holds<ScsiCommand*>() || value.toScsiCommand() == nullptr) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_COMMAND, result);
        return result;
    }
    executeCommandAndPublishStatus(*value.toScsiCommand(), *transport, result);
    return result;
}

} // namespace Operations
