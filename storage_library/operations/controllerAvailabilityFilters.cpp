#include "storage_library/operations/controllerAvailabilityFilters.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

Core::FilterReturn refused(const char* reason, const char* comment)
{
    Core::FilterReturn verdict;
    verdict.setUnavailable(reason);
    verdict.setUnavailableComment(comment);
    return verdict;
}

} // namespace

Core::FilterReturn FilterControllerStatusNoEncryptionLockoutCheck::filterImpl(Common::shared_ptr<Core::Device> device)
{
    // A device with no controller above it has no status that could be OK.
    const Core::DevicePtr controller = findParentArrayController(device);
    if (controller && controller->attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK)) {
        return Core::FilterReturn();
    }
    return refused(ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, "Controller attr ATTR_NAME_STATUS is not OK");
}

Core::FilterReturn FilterOFAStatus::filterImpl(Common::shared_ptr<Core::Device> device)
{
    const Core::DevicePtr controller = findParentArrayController(device);
    if (!controller || !Schema::IsOFARunning(controller)) {
        return Core::FilterReturn();
    }
    if (controller->attributeEquals(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING) &&
        rejectInitiatePending == 0) {
        return Core::FilterReturn();
    }
    return refused(ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE,
                   "The controller is performing Online Firmware Activation or delay <= 1 minute, config changes are "
                   "disabled.");
}

} // namespace Operations
