#include "storage_library/operations/writeBMICCommand.h"

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <cstring>

namespace Operations {

namespace {

class WriteBMICCommandFilter : public PassThroughFilter {
public:
    WriteBMICCommandFilter() : PassThroughFilter(Core::DeviceFinder::DIRECTION_UP, false) {}

private:
    std::string transportRefusal(Core::Device& device) override
    {
        return dynamic_cast<BMICDevice*>(&device) != nullptr ? "" : ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_BMIC_DEVICE;
    }
};

} // namespace

WriteBMICCommand::WriteBMICCommand() : Core::DeviceOperation(7) {}

std::string WriteBMICCommand::nameImpl() const
{
    return OPERATION_WRITE_BMIC_COMMAND;
}

Common::shared_ptr<Core::Filter> WriteBMICCommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteBMICCommandFilter());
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
    if (hasArgument(ATTR_NAME_BMIC_COMMAND)) {
        const Core::AttributeValue value = getArgument(ATTR_NAME_BMIC_COMMAND);
        if (!value.holds<BmicCommand*>() || value.toBmicCommand() == nullptr) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_COMMAND, result);
            return result;
        }
        executeCommandAndPublishStatus(*value.toBmicCommand(), *transport, result);
        return result;
    }
    if (hasArgument(ATTR_NAME_BMIC_REQUEST)) {
        const Core::AttributeValue value = getArgument(ATTR_NAME_BMIC_REQUEST);
        if (!value.holds<Interface::SysMod::Command::BMICRequest*>() || value.toBMICRequest() == nullptr) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_REQUEST, result);
            return result;
        }
        PrivateBMICCommand command(value.toBMICRequest());
        executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), *transport, result);
        return result;
    }
    publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_COMMAND, result);
    return result;
}

} // namespace Operations
