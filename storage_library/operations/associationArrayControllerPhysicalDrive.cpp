/*
 * Links a controller to the physical drives under it whose drive type is unassigned. visit looks
 * up the parent controller of the visited device and, if there is one, calls associate with the
 * predicate, searching from that controller. The result is success either way. The filter gates
 * the operation on controller status without the encryption-lockout check.
 */
#include "storage_library/operations/associationArrayControllerPhysicalDrive.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

ArrayControllerUnassignedDrivePredicate::ArrayControllerUnassignedDrivePredicate()
    : AssociationPredicate(ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE, FORWARD)
{
}

bool ArrayControllerUnassignedDrivePredicate::test(Core::DevicePtr, Core::DevicePtr candidate)
{
    // The source argument is ignored; only the candidate's drive type decides, and a null
    // candidate never matches.
    return candidate && candidate->attributeEquals(ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_UNASSIGNED);
}

AssociationArrayControllerPhysicalDrive::AssociationArrayControllerPhysicalDrive()
    : Core::DeviceAssociationOperation(ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}

std::string AssociationArrayControllerPhysicalDrive::nameImpl() const
{
    return OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE;
}

Common::shared_ptr<Core::Filter> AssociationArrayControllerPhysicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new FilterControllerStatusNoEncryptionLockoutCheck());
}

Core::OperationReturn AssociationArrayControllerPhysicalDrive::visit(Core::Device& controller)
{
    const Core::DevicePtr self = controller.GetSharedSelf();
    const Core::DevicePtr searchRoot = findParentController(self);
    // With no controller nothing is associated, yet success is still returned.
    if (searchRoot) {
        ArrayControllerUnassignedDrivePredicate predicate;
        associate(self, predicate, searchRoot);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
