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

Core::FilterReturn FilterControllerStatusHBAMode::filterImpl(Common::shared_ptr<Core::Device> device)
{
    const Core::DevicePtr controller = findParentArrayController(device);
    if (!controller) {
        // Nothing above the device runs in HBA mode.
        return Core::FilterReturn();
    }
    const bool hbaEnabled = controller->isAttributeTrue(ATTR_NAME_HBA_MODE_ENABLED);
    const bool mixedSupported = controller->isAttributeTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
    const bool hasMode = controller->hasAttribute(ATTR_NAME_CONTROLLER_MODE);
    if ((hasMode && controller->attributeEquals(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA)) ||
        hbaEnabled) {
        return refused(ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE,
                       "Controller is in HBA mode, or scheduled to be in HBA mode after the next reboot");
    }
    if (mixedSupported) {
        Core::DeviceList drives = findPhysicalDrives(controller);
        for (Core::DeviceIterator it = drives.begin(); it != drives.end(); ++it) {
            if ((*it)->attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED)) {
                continue;
            }
            if ((*it)->isAttributeFalse(ATTR_NAME_DRIVE_PORTS_MATCH)) {
                return refused(ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_HAS_MISMATCHED_PORTS,
                               "The controller has connected physical drives with mismatched port modes.");
            }
        }
    }
    return Core::FilterReturn();
}

} // namespace Operations
