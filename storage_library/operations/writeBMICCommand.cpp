#include "storage_library/operations/writeBMICCommand.h"

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"

#include <cstring>

namespace Operations {

WriteBMICCommand::WriteBMICCommand() : Core::DeviceOperation(7) {}

std::string WriteBMICCommand::nameImpl() const
{
    return OPERATION_WRITE_BMIC_COMMAND;
}

Common::shared_ptr<Core::Filter> WriteBMICCommand::pFilterImpl() const
{
    return bmicPassThroughFilter();
}

Core::OperationReturn WriteBMICCommand::visit(Core::Device& device)
{
    // A controller command built from the caller's record: what is sent is
    // exactly what the caller put there (the copy is made at send time). The
    // transport's statuses stay in the command's copy.
    class PrivateBMICCommand : public BmicCommand {
    public:
        explicit PrivateBMICCommand(Interface::SysMod::Command::BMICRequest* request) : request_(request) {}

    private:
        bool send(BMICDevice& transport) override
        {
            std::memcpy(&getRequest(), request_, sizeof(*request_));
            return transport.send(*this);
        }
        Interface::SysMod::Command::BMICRequest* request_;
    };

    Core::OperationReturn result;
    BMICDevice* transport = dynamic_cast<BMICDevice*>(&device);
    if (transport == nullptr) {
        // Nothing can be sent: report it, never a success with nothing done.
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    if (hasArgument(constantText(ATTR_NAME_BMIC_COMMAND))) {
        if (BmicCommand* command = argumentPointer<BmicCommand>(*this, ATTR_NAME_BMIC_COMMAND, result)) {
            executeCommandAndPublishStatus(*command, *transport, result);
        }
    } else if (hasArgument(constantText(ATTR_NAME_BMIC_REQUEST))) {
        using Interface::SysMod::Command::BMICRequest;
        if (BMICRequest* request = argumentPointer<BMICRequest>(*this, ATTR_NAME_BMIC_REQUEST, result)) {
            PrivateBMICCommand command(request);
            executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), *transport, result);
        }
    } else {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_COMMAND, result);
    }
    return result;
}

} // namespace Operations
