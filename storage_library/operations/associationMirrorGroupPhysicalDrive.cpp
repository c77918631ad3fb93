/*
 * Names the mirror-group operation and, on each visit, runs the shared member association with a
 * mirror-group predicate built on the stack.
 */
#include "storage_library/operations/associationMirrorGroupPhysicalDrive.h"

namespace Operations {

std::string AssociationMirrorGroupPhysicalDrive::nameImpl() const
{
    return OPERATION_ASSOCIATION_MIRROR_GROUP_PHYSICAL_DRIVE;
}

Core::OperationReturn AssociationMirrorGroupPhysicalDrive::visit(Core::Device& group)
{
    DataDriveMirrorGroupPredicate predicate;
    return associateMembers(group, predicate);
}

} // namespace Operations
