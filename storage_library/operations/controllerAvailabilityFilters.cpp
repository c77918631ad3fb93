/*
 * Decides an operation's availability from the nearest parent array controller. One filter refuses
 * unless the controller's status is OK, and the other refuses while an online firmware activation
 * runs.
 */
#include "storage_library/operations/controllerAvailabilityFilters.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

Core::FilterReturn FilterControllerStatusNoEncryptionLockoutCheck::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    Core::DevicePtr controller = findParentArrayController(device);
    // A missing controller is refused in the same way as a non-OK status.
    if (!controller || !controller->attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK);
        verdict.setUnavailableComment("Controller attr ATTR_NAME_STATUS is not OK");
    }
    return verdict;
}

Core::FilterReturn FilterOFAStatus::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    Core::DevicePtr controller = findParentArrayController(device);
    // No controller, or no activation running, leaves the verdict available.
    if (!controller || !Schema::IsOFARunning(controller)) {
        return verdict;
    }
    // A pending initiation passes only when rejectInitiatePending is zero; any other running
    // activation state is refused below.
    if (controller->attributeEquals(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING) &&
        rejectInitiatePending == 0) {
        return verdict;
    }
    verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    verdict.setUnavailableComment(
        "The controller is performing Online Firmware Activation or delay <= 1 minute, config changes are disabled.");
    return verdict;
}

} // namespace Operations
