/*
 * Runs the send-ATA-command operation against ATA-capable physical drives. SendATACommandFilter
 * refuses any device that is not an ATADevice, not one of the two physical-drive types, or not
 * SATA. visit takes one of two arguments. A raw ATARequest record is wrapped in PrivateATACommand,
 * which copies the record in and copies the result back out. Otherwise the caller's own ATACommand
 * object is executed. Either path goes through publishOutcome, so the status and the formatted
 * register text are published the same way.
 */
#include "storage_library/operations/sendATACommand.h"

#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/ataDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/sharedFilter.h"

#include <cstring>

namespace Operations {

namespace {

class SendATACommandFilter : public PassThroughFilter {
public:
    SendATACommandFilter() : PassThroughFilter(Core::DeviceFinder::DIRECTION_DOWN, true) {}

private:
    const char* transportRefusal(Core::Device& device) override
    {
        // The tests run in order and the first one that fails names the reason: a non-ATA device
        // reports not-an-ATA-device, and the later two failures both report not applicable.
        if (dynamic_cast<ATADevice*>(&device) == nullptr) {
            return ATTR_VALUE_UNAVAILABLE_REASON_NOT_AN_ATA_DEVICE;
        }
        // A device passes this test when it has either of the two physical-drive type values.
        if (!hasValue(device, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE) &&
            !hasValue(device, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
            return ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        }
        if (!hasValue(device, ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA)) {
            return ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        }
        return nullptr;
    }
};

// The ATA command built around a caller's ATARequest record: the caller's 80
// bytes go out with the caller's own time-out, and after a successful send
// the request, returned registers and statuses included, goes back into the
// caller's record.
class PrivateATACommand : public ATACommand {
public:
    // Copies sizeof(ATARequest) bytes into the command's own request, so that request must be at
    // least that large. The caller's pointer is kept, and the caller's record must stay valid
    // until postProcess has run.
    explicit PrivateATACommand(Interface::SysMod::Command::ATARequest* request) : request_(request)
    {
        std::memcpy(&getRequest(), request_, sizeof(*request_));
        setTimeout(request_->timeout);
    }
    void postProcess() override { std::memcpy(request_, &getRequest(), sizeof(*request_)); }

private:
    // The caller's record; it is not owned and is written back in postProcess.
    Interface::SysMod::Command::ATARequest* request_;
};

// The register text is published whether or not the send succeeded, so a failed command still
// reports whatever registers the command holds.
void publishOutcome(bool sent, const ATACommand& command, Core::OperationReturn& result)
{
    result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, sent ? ATTR_VALUE_STATUS_SUCCESS : ATTR_VALUE_STATUS_FAILURE));
    result.setAttribute(Core::AttributePair(ATTR_NAME_ATA_RESULT_REGISTERS, formatATARegisters(command)));
}

} // namespace

SendATACommand::SendATACommand() : Core::DeviceOperation(0) {}

std::string SendATACommand::nameImpl() const
{
    return OPERATION_SEND_ATA_COMMAND;
}

Common::shared_ptr<Core::Filter> SendATACommand::pFilterImpl() const
{
    return sharedFilter<SendATACommandFilter>();
}

Core::OperationReturn SendATACommand::visit(Core::Device& device)
{
    using Interface::SysMod::Command::ATARequest;
    // A device that is not an ATADevice stops here with not-supported, before any argument is
    // examined.
    ATADevice* transport = dynamic_cast<ATADevice*>(&device);
    if (transport == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_NOT_SUPPORTED);
    }
    Core::OperationReturn result;
    // The request argument takes precedence: when both arguments are given, the command object is
    // ignored. When argumentPointer yields null, only what it wrote into result is returned.
    if (hasArgument(constantText(ATTR_NAME_ATA_REQUEST))) {
        if (ATARequest* request = argumentPointer<ATARequest>(*this, ATTR_NAME_ATA_REQUEST, result)) {
            PrivateATACommand command(request);
            publishOutcome(command.execute(*transport), command, result);
        }
    } else if (!hasArgument(constantText(ATTR_NAME_ATA_COMMAND))) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_ATA_COMMAND, result);
    } else if (ATACommand* command = argumentPointer<ATACommand>(*this, ATTR_NAME_ATA_COMMAND, result)) {
        publishOutcome(command->execute(*transport), *command, result);
    }
    return result;
}

} // namespace Operations
