/*
 * Runs the send-SMP-command operation on expanders. SendSMPCommandFilter admits a device only when
 * it is a SCSIDevice that reports it can send SMP. visit takes a caller's SMPRequest record when
 * one is given. It copies the record into a fresh SMPCommand, executes it, and then copies back
 * only the listed header bytes. Without that argument, visit runs the caller's SMPCommand object
 * instead. Both paths publish only a success or failure status; no response data is published as
 * attributes.
 */
#include "storage_library/operations/sendSMPCommand.h"

#include "storage_library/commands/scsiDevice.h"
#include "storage_library/commands/smpCommand.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/passThroughFilter.h"
#include "storage_library/operations/sharedFilter.h"

#include <cstring>

namespace Operations {

namespace {

class SendSMPCommandFilter : public PassThroughFilter {
public:
    SendSMPCommandFilter() : PassThroughFilter(Core::DeviceFinder::DIRECTION_DOWN, true) {}

private:
    const char* transportRefusal(Core::Device& device) override
    {
        // A device that is not a SCSIDevice, or one whose canSendSMP is false, is refused as not
        // applicable.
        SCSIDevice* transport = dynamic_cast<SCSIDevice*>(&device);
        return transport != nullptr && transport->canSendSMP() ? nullptr : ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
    }
};

void publishStatus(bool sent, Core::OperationReturn& result)
{
    result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, sent ? ATTR_VALUE_STATUS_SUCCESS : ATTR_VALUE_STATUS_FAILURE));
}

} // namespace

SendSMPCommand::SendSMPCommand() : Core::DeviceOperation(0) {}

std::string SendSMPCommand::nameImpl() const
{
    return OPERATION_SEND_SMP_COMMAND;
}

Common::shared_ptr<Core::Filter> SendSMPCommand::pFilterImpl() const
{
    return sharedFilter<SendSMPCommandFilter>();
}

Core::OperationReturn SendSMPCommand::visit(Schema::Expander& expander)
{
    // The frame header bytes the transport writes back into the request.
    static constexpr std::size_t kReturnedBytes[] = {10, 11, 28, 29};
    using Interface::SysMod::Command::SMPRequest;

    Core::OperationReturn result;
    // The expander binds to its SCSIDevice base directly, so no cast or null check is needed here.
    SCSIDevice& transport = expander;
    // The request argument is checked first, so when both arguments are given the command object
    // is ignored.
    if (hasArgument(constantText(ATTR_NAME_SMP_REQUEST))) {
        if (SMPRequest* caller = argumentPointer<SMPRequest>(*this, ATTR_NAME_SMP_REQUEST, result)) {
            SMPCommand command;
            // Copies sizeof(SMPRequest) bytes into the command's request; the command's request
            // must be at least that large.
            std::memcpy(&command.getRequest(), caller, sizeof(*caller));
            const bool sent = command.execute(transport);
            const unsigned char* sentBytes = reinterpret_cast<const unsigned char*>(&command.getRequest());
            unsigned char* callerBytes = reinterpret_cast<unsigned char*>(caller);
            // The four offsets are copied back even when the send failed, and every other byte of
            // the caller's record is left as the caller wrote it.
            for (std::size_t offset : kReturnedBytes) {
                callerBytes[offset] = sentBytes[offset];
            }
            publishStatus(sent, result);
        }
    } else if (!hasArgument(constantText(ATTR_NAME_SMP_COMMAND))) {
        // With neither argument given, the missing argument is reported under the command's name.
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_SMP_COMMAND, result);
    } else if (SMPCommand* command = argumentPointer<SMPCommand>(*this, ATTR_NAME_SMP_COMMAND, result)) {
        publishStatus(command->execute(transport), result);
    }
    return result;
}

} // namespace Operations
