/*
 * Holds the visit body shared by mirror and parity groups, which differ only in the predicate they
 * pass to associateMembers, plus the member-list lookup that predicate uses.
 */
#include "storage_library/operations/associationDriveGroupPhysicalDrive.h"

#include "storage_library/operations/parentController.h"

namespace Operations {

bool DriveSetHolds(const Common::list<unsigned short>& drives, uint16_t driveIndex)
{
    // Linear scan; an empty list holds no drive.
    for (auto it = drives.begin(); it != drives.end(); ++it) {
        if (*it == driveIndex) {
            return true;
        }
    }
    return false;
}

AssociationDriveGroupPhysicalDrive::AssociationDriveGroupPhysicalDrive()
    : Core::DeviceAssociationOperation(ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}

Core::OperationReturn AssociationDriveGroupPhysicalDrive::associateMembers(Core::Device& group,
                                                                           AssociationPredicate& predicate)
{
    const Core::DevicePtr self = group.GetSharedSelf();
    // Candidates are the physical drives under the group's controller; without one the group gets
    // no links.
    const Core::DevicePtr searchRoot = findParentController(self);
    if (searchRoot) {
        associateAll(self, PredicateList{&predicate}, searchRoot);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
