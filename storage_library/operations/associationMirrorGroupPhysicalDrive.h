// OPERATION_ASSOCIATION_MIRROR_GROUP_PHYSICAL_DRIVE on a mirror group: the
// group lists its member drives under ASSOCIATION_DATA_DRIVE.
#pragma once

#include "storage_library/operations/associationDriveGroupPhysicalDrive.h"
#include "storage_library/schema/mirrorGroup.h"

#include <string>

namespace Operations {

typedef DataDriveGroupPredicate<Schema::MirrorGroup> DataDriveMirrorGroupPredicate;

class AssociationMirrorGroupPhysicalDrive : public AssociationDriveGroupPhysicalDrive {
public:
    Core::OperationReturn visit(Core::Device& group) override;
    std::string nameImpl() const override;
};

} // namespace Operations
