// OPERATION_ASSOCIATION_PARITY_GROUP_PHYSICAL_DRIVE on a parity group: the
// group lists its member drives under ASSOCIATION_DATA_DRIVE.
#pragma once

#include "storage_library/operations/associationDriveGroupPhysicalDrive.h"
#include "storage_library/schema/parityGroup.h"

#include <string>

namespace Operations {

typedef DataDriveGroupPredicate<Schema::ParityGroup> DataDriveParityGroupPredicate;

class AssociationParityGroupPhysicalDrive : public AssociationDriveGroupPhysicalDrive {
public:
    Core::OperationReturn visit(Core::Device& group) override;
    std::string nameImpl() const override;
};

} // namespace Operations
