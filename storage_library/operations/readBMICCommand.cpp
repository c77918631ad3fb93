#include "storage_library/operations/readBMICCommand.h"

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

namespace {

class ReadBMICCommandFilter : public PassThroughFilter {
public:
    ReadBMICCommandFilter() : PassThroughFilter(Core::DeviceFinder::DIRECTION_UP, false) {}

private:
    std::string transportRefusal(Core::Device& device) override
    {
        return dynamic_cast<BMICDevice*>(&device) != nullptr ? "" : ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_BMIC_DEVICE;
    }
};

} // namespace

ReadBMICCommand::ReadBMICCommand() : Core::DeviceOperation(0) {}

std::string ReadBMICCommand::nameImpl() const
{
    return OPERATION_READ_BMIC_COMMAND;
}

Common::shared_ptr<Core::Filter> ReadBMICCommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadBMICCommandFilter());
}

Core::OperationReturn ReadBMICCommand::visit(Core::Device& device)
{
    Core::OperationReturn result;
    if (!hasArgument(ATTR_NAME_BMIC_COMMAND)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BMIC_COMMAND, result);
        return result;
    }
    BMICDevice* transport = dynamic_cast<BMICDevice*>(&device);
    if (transport == nullptr) {
        // Nothing can be sent: a caller must not read an untouched reply as an answer.
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    const Core::AttributeValue value = getArgument(ATTR_NAME_BMIC_COMMAND);
    if (!value.holds<BmicCommand*>() || value.toBmicCommand() == nullptr) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_COMMAND, result);
        return result;
    }
    executeCommandAndPublishStatus(*value.toBmicCommand(), *transport, result);
    return result;
}

} // namespace Operations
