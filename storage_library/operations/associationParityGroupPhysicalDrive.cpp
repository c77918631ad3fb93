/*
 * Names the parity-group operation and, on each visit, runs the shared member association with a
 * parity-group predicate built on the stack.
 */
#include "storage_library/operations/associationParityGroupPhysicalDrive.h"

namespace Operations {

std::string AssociationParityGroupPhysicalDrive::nameImpl() const
{
    return OPERATION_ASSOCIATION_PARITY_GROUP_PHYSICAL_DRIVE;
}

Core::OperationReturn AssociationParityGroupPhysicalDrive::visit(Core::Device& group)
{
    DataDriveParityGroupPredicate predicate;
    return associateMembers(group, predicate);
}

} // namespace Operations
