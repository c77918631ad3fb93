/*
 * Writes the status and argument name of a missing or malformed argument into an operation's
 * result.
 */
#include "storage_library/operations/publishArgumentStatus.h"

#include "storage_library/core/attributeNames.h"

namespace Operations {

void publishArgumentStatus(const std::string& statusValue, const std::string& argumentName,
                           Core::OperationReturn& result)
{
    // The status is set before the name; both go into the result the caller passed.
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_STATUS, statusValue));
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_ARGUMENT_NAME, argumentName));
}

} // namespace Operations
