// How operations that take arguments report a missing or malformed one.
#pragma once

#include "storage_library/core/operationReturn.h"

#include <string>

namespace Operations {

// Sets ATTR_NAME_STATUS to the status value (ATTR_VALUE_STATUS_ARGUMENT_MISSING
// or ATTR_VALUE_STATUS_ARGUMENT_INVALID) and ATTR_NAME_ARGUMENT_NAME to the
// argument's name, each only when its text is not empty; nothing else changes.
void publishArgumentStatus(const std::string& statusValue, const std::string& argumentName,
                           Core::OperationReturn& result);

} // namespace Operations
