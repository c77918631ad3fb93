// The online-firmware-activation status of an array controller: reads the
// controller's activation state and publishes it on the controller.
#pragma once

#include "storage_library/core/operationReturn.h"
#include "storage_library/schema/arrayController.h"

namespace Operations {

// Erases the status attributes, then, for a controller that supports OFA,
// publishes "not enabled" or the state the controller reports. A failed read
// writes its failure into the result and leaves the status absent.
void publishOFAStatus(Schema::ArrayController& controller, Core::OperationReturn& result);

} // namespace Operations
