/*
 * Runs a caller-built controller command through the device and records its status in the result.
 * The argument check comes first, then the device type check, then the command is executed.
 */
#include "storage_library/operations/readBMICCommand.h"

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"

namespace Operations {

// The operation is built with phase flags of 0.
ReadBMICCommand::ReadBMICCommand() : Core::DeviceOperation(0) {}

std::string ReadBMICCommand::nameImpl() const
{
    return OPERATION_READ_BMIC_COMMAND;
}

Common::shared_ptr<Core::Filter> ReadBMICCommand::pFilterImpl() const
{
    return bmicPassThroughFilter();
}

Core::OperationReturn ReadBMICCommand::visit(Core::Device& device)
{
    Core::OperationReturn result;
    // When the argument is missing, no command is sent and the result carries ARGUMENT_MISSING
    // with the argument's name.
    if (!hasArgument(constantText(ATTR_NAME_BMIC_COMMAND))) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BMIC_COMMAND, result);
        return result;
    }
    // Only a device that is also a BMICDevice can carry the command.
    BMICDevice* transport = dynamic_cast<BMICDevice*>(&device);
    if (transport == nullptr) {
        // Nothing can be sent: a caller must not read an untouched reply as an answer.
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    // The command is executed only when argumentPointer yields one; otherwise the result stays as
    // argumentPointer left it.
    if (BmicCommand* command = argumentPointer<BmicCommand>(*this, ATTR_NAME_BMIC_COMMAND, result)) {
        executeCommandAndPublishStatus(*command, *transport, result);
    }
    return result;
}

} // namespace Operations
