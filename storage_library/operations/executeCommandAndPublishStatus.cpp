/*
 * Reports a failed SCSI or NVMe command as status attributes in an operation's result. Each
 * overload writes either the low-level status alone or the command's own statuses, then
 * ATTR_NAME_STATUS, and returns false so the caller stops. The templated runners in the header
 * call these only after a command sent on a still-successful result has failed.
 */
#include "storage_library/operations/executeCommandAndPublishStatus.h"

#include <cstring>
#include <utility>

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"

namespace Operations {

namespace {

// A temporary text binds to this overload and is moved into the value rather than copied.
void publish(Core::OperationReturn& result, const char* name, std::string&& value)
{
    result.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(std::move(value))), false);
}

// Used where one text feeds two attributes, as the NVMe completion status does.
void publish(Core::OperationReturn& result, const char* name, const std::string& value)
{
    result.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(value)), false);
}

// A status name of the vocabulary.
void publish(Core::OperationReturn& result, const char* name, const char* value)
{
    // A const char* value picks this overload, so status names become vocabulary constants through
    // constantValue, while numeric texts take the string overloads.
    result.setAttributeIfNotEmpty(Core::AttributePair(name, constantValue(value)), false);
}

} // namespace

bool publishCommandFailure(const SCSIStatus& command, Core::OperationReturn& result)
{
    // A nonzero low-level status means the transport itself failed, so only that code is published
    // and the SCSI status and sense values are left out.
    if (command.getLowLevelStatus() != 0) {
        publish(result, ATTR_NAME_LOW_LEVEL_STATUS,
                Common::toDecimalString(static_cast<int>(command.getLowLevelStatus())));
    } else {
        const unsigned char scsiStatus = command.scsiStatus();
        const unsigned char senseKey = command.senseKey();
        const unsigned char asc = command.asc();
        const unsigned char ascq = command.ascq();
        // All five values are decimal texts of the reply. For example, sense key 5, ASC 0x24 and
        // ASCQ 0 publish as "5", "36" and "0".
        publish(result, ATTR_NAME_SCSI_COMMAND_STATUS,
                Common::toString(static_cast<unsigned int>(command.getCommandStatus())));
        publish(result, ATTR_NAME_SCSI_STATUS, Common::toDecimalString(scsiStatus));
        publish(result, ATTR_NAME_SCSI_SENSE_KEY, Common::toDecimalString(senseKey));
        publish(result, ATTR_NAME_SCSI_ASC, Common::toDecimalString(asc));
        publish(result, ATTR_NAME_SCSI_ASCQ, Common::toDecimalString(ascq));
    }
    // The command failed: a status the table names a success (every status
    // 0, as a route that refused the request without a status of its own
    // leaves it) does not make it one.
    const char* status = ATTR_VALUE_STATUS_FAILURE;
    // The name is taken only when present and different from ATTR_VALUE_STATUS_SUCCESS; any other
    // case keeps ATTR_VALUE_STATUS_FAILURE.
    if (command.hasStatusName() && std::strcmp(command.getStatusName(), ATTR_VALUE_STATUS_SUCCESS) != 0) {
        status = command.getStatusName();
    }
    publish(result, ATTR_NAME_STATUS, status);
    return false;
}

bool publishCommandFailure(const NVMECommand& command, Core::OperationReturn& result)
{
    if (command.getLowLevelStatus() != 0) {
        publish(result, ATTR_NAME_LOW_LEVEL_STATUS,
                Common::toDecimalString(static_cast<int>(command.getLowLevelStatus())));
    } else {
        // One completion text is published under both the SCSI and the NVMe command status names.
        const std::string completion = Common::toString(static_cast<unsigned int>(command.getCommandStatus()));
        publish(result, ATTR_NAME_SCSI_COMMAND_STATUS, completion);
        publish(result, ATTR_NAME_NVME_COMMAND_STATUS, completion);
    }
    // NVMe commands carry no status name here, so the status is always the plain failure.
    publish(result, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE);
    return false;
}

} // namespace Operations
