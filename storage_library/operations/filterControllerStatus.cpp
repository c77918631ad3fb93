/*
 * Refuses a device when the controller-status filter without the lockout check refuses it, or when
 * its nearest array controller is marked as encryption-locked.
 */
#include "storage_library/operations/filterControllerStatus.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

Core::FilterReturn FilterControllerStatus::filterImpl(Core::DevicePtr device)
{
    FilterControllerStatusNoEncryptionLockoutCheck status;
    // The base check runs first, and its refusal is returned as it stands with its own reason.
    Core::FilterReturn verdict = status.filter(device);
    if (!verdict.isAvailable()) {
        return verdict;
    }
    // The lock is the controller's own attribute, also for a device below it.
    Core::DevicePtr controller = findParentArrayController(device);
    // A device with no array controller above it keeps the base verdict.
    if (controller &&
        controller->attributeEquals(ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED, ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_CONTROLLER_LOCKED);
        // The comment goes with the locked reason and is set only on that path.
        verdict.setUnavailableComment("The controller is locked due to a missing Encryption boot password - "
                                      "(pBootPasswordStatus->wStatus & BIT1)");
    }
    return verdict;
}

} // namespace Operations
