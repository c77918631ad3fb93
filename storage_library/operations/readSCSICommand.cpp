#include "storage_library/operations/readSCSICommand.h"

#include "storage_library/commands/scsiDevice.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/privateSCSICommand.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

namespace {

class ReadSCSICommandFilter : public PassThroughFilter {
public:
    ReadSCSICommandFilter() : PassThroughFilter(Core::DeviceFinder::DIRECTION_DOWN, true) {}

private:
    std::string transportRefusal(Core::Device& device) override
    {
        return dynamic_cast<SCSIDevice*>(&device) != nullptr ? "" : ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE;
    }
};

constexpr uint32_t kRequestSenseLength = 128;

void publishDecimal(Core::OperationReturn& result, const char* name, unsigned value)
{
    result.setAttribute(Core::AttributePair(name, Core::AttributeValue(Common::toString(value))));
}

} // namespace

ReadSCSICommand::ReadSCSICommand() : Core::DeviceOperation(0) {}

std::string ReadSCSICommand::nameImpl() const
{
    return OPERATION_READ_SCSI_COMMAND;
}

Common::shared_ptr<Core::Filter> ReadSCSICommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadSCSICommandFilter());
}

Core::OperationReturn ReadSCSICommand::visit(Core::Device& device)
{
    Core::OperationReturn result;
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(&device);
    if (transport == nullptr) {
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
        PrivateSCSICommand command(value.toSCSIRequest(), true);
        executeCommandAndPublishStatus(static_cast<ScsiCommand&>(command), *transport, result);
        const uint8_t scsiStatus = command.getRequest().scsiStatus;
        publishDecimal(result, ATTR_NAME_SCSI_STATUS, scsiStatus);
        if (scsiStatus != 0) {
            unsigned char sense[kRequestSenseLength] = {};
            SCSIRequestSense requestSense(sense, sizeof(sense));
            if (requestSense.execute(*transport)) {
                publishDecimal(result, ATTR_NAME_SCSI_SENSE_KEY, sense[2] & 0x0Fu);
                publishDecimal(result, ATTR_NAME_SCSI_ASC, sense[12]);
                publishDecimal(result, ATTR_NAME_SCSI_ASCQ, sense[13]);
            }
        }
        return result;
    }
    if (hasArgument(ATTR_NAME_SCSI_COMMAND)) {
        const Core::AttributeValue value = getArgument(ATTR_NAME_SCSI_COMMAND);
        if (!value.holds<ScsiCommand*>() || value.toScsiCommand() == nullptr) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_COMMAND, result);
            return result;
        }
        executeCommandAndPublishStatus(*value.toScsiCommand(), *transport, result);
        return result;
    }
    publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_COMMAND, result);
    return result;
}

} // namespace Operations
