/*
 * Links an array with the drives its maps name: visit finds the array's controller and passes
 * associateAll three predicates. Each predicate reads one drive map of the source array through a
 * member-function pointer and tests the candidate's drive index in it.
 */
#include "storage_library/operations/associationArrayPhysicalDrive.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/physicalDrive.h"

namespace Operations {

ArrayDriveMapPredicate::ArrayDriveMapPredicate(const std::string& associationName, MapOf map)
    : AssociationPredicate(associationName, BOTH), map_(map)
{
}

bool ArrayDriveMapPredicate::test(Core::DevicePtr source, Core::DevicePtr candidate)
{
    // The array pointer is non-const because MapOf names a non-const getter. A source that is not
    // an array, or a candidate that is not a drive, never matches.
    auto* array = dynamic_cast<Schema::Array*>(source.get());
    const auto* drive = dynamic_cast<const Schema::PhysicalDrive*>(candidate.get());
    if (array == nullptr || drive == nullptr) {
        return false;
    }
    return (array->*map_)().isSet(drive->GetDriveIndex());
}

DataDrivePredicate::DataDrivePredicate() : ArrayDriveMapPredicate(ASSOCIATION_DATA_DRIVE, &Schema::Array::GetDataDriveMap)
{
}

SpareDrivePredicate::SpareDrivePredicate()
    : ArrayDriveMapPredicate(ASSOCIATION_SPARE_DRIVE, &Schema::Array::GetSpareDriveMap)
{
}

TransientDataDrivePredicate::TransientDataDrivePredicate()
    : ArrayDriveMapPredicate(ASSOCIATION_TRANSIENT_DATA_DRIVE, &Schema::Array::GetTransientDataDriveMap)
{
}

AssociationArrayPhysicalDrive::AssociationArrayPhysicalDrive()
    : Core::DeviceAssociationOperation(ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}

std::string AssociationArrayPhysicalDrive::nameImpl() const
{
    return OPERATION_ASSOCIATION_ARRAY_PHYSICAL_DRIVE;
}

Core::OperationReturn AssociationArrayPhysicalDrive::visit(Core::Device& array)
{
    const Core::DevicePtr self = array.GetSharedSelf();
    // Only drives under the array's own controller are candidates; with no controller nothing is
    // linked, yet the visit still succeeds.
    const Core::DevicePtr searchRoot = findParentController(self);
    if (searchRoot) {
        DataDrivePredicate data;
        SpareDrivePredicate spare;
        TransientDataDrivePredicate transient;
        associateAll(self, PredicateList{&data, &spare, &transient}, searchRoot);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
