// How the maintenance and flash operations report a missing or malformed
// argument on the result they are building.
#pragma once

#include "storage_library/core/operationReturn.h"

#include <string>

namespace Operations {

// Sets ATTR_NAME_STATUS to the status value and ATTR_NAME_ARGUMENT_NAME to the
// argument's name, each only when its text is not empty.
void publishArgumentStatus(const std::string& statusValue, const std::string& argumentName,
                           Core::OperationReturn& result);

} // namespace Operations
