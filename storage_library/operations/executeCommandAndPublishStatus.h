// How operations run a command whose failure must be reported: the command
// runs only while the operation's result is still successful, and a failure
// is written into the result as status attributes.
#pragma once

#include "storage_library/commands/commandStatus.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/core/operationReturn.h"

namespace Operations {

// Publishes the failed command's low-level status, or its command status,
// SCSI status and sense values, and ATTR_NAME_STATUS with its status name
// (ATTR_VALUE_STATUS_FAILURE when it has none, or when the name is
// ATTR_VALUE_STATUS_SUCCESS: a command that failed is a failure whatever
// statuses it carries). Always false: the operation may not go on.
bool publishCommandFailure(const SCSIStatus& command, Core::OperationReturn& result);
// An NVMe command's failure: its low-level status, or its completion status
// (status code type in the high byte) as ATTR_NAME_SCSI_COMMAND_STATUS and
// ATTR_NAME_NVME_COMMAND_STATUS; the status is ATTR_VALUE_STATUS_FAILURE.
bool publishCommandFailure(const NVMECommand& command, Core::OperationReturn& result);

// Runs a BMIC or SCSI command on the transport of the device that receives
// it (the device itself, which inherits its transports, or the transport).
// True when the operation may go on: the result had already failed (the
// command is not sent) or the command succeeded.
template <class Command, class Transport>
bool executeCommandAndPublishStatus(Command& command, Transport& transport, Core::OperationReturn& result)
{
    if (!result.isSuccess()) {
        return true;
    }
    if (command.execute(transport)) {
        return true;
    }
    return publishCommandFailure(command, result);
}

// The same runner under the name the controller information read uses.
template <class Command, class Transport>
bool publishCommandFailure(Command& command, Transport& transport, Core::OperationReturn& result)
{
    return executeCommandAndPublishStatus(command, transport, result);
}

} // namespace Operations
