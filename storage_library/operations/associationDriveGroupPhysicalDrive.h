// What the mirror-group and parity-group associations share: a group lists
// the drives of its member list under ASSOCIATION_DATA_DRIVE (the group side
// only, so a drive's own ASSOCIATION_DATA_DRIVE names only its array).
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/schema/physicalDrive.h"

#include <cstdint>

namespace Operations {

// The member list holds the drive index.
bool DriveSetHolds(const Common::list<unsigned short>& drives, uint16_t driveIndex);

// The source, a Group, lists the candidate drive's index among its members.
template <class Group>
class DataDriveGroupPredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    DataDriveGroupPredicate() : AssociationPredicate(ASSOCIATION_DATA_DRIVE, FORWARD) {}
    bool test(Core::DevicePtr source, Core::DevicePtr candidate) override
    {
        const auto* group = dynamic_cast<const Group*>(source.get());
        const auto* drive = dynamic_cast<const Schema::PhysicalDrive*>(candidate.get());
        return group != nullptr && drive != nullptr && DriveSetHolds(group->GetDriveSet(), drive->GetDriveIndex());
    }
};

// Links a group with its member drives among the physical drives of the
// group's controller.
class AssociationDriveGroupPhysicalDrive : public Core::DeviceAssociationOperation {
public:
    AssociationDriveGroupPhysicalDrive();

protected:
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn associateMembers(Core::Device& group, AssociationPredicate& predicate);
};

} // namespace Operations
