// OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE on an array
// controller: lists the controller's unassigned drives under
// ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE (the controller side only).
#pragma once

#include "storage_library/core/deviceAssociationOperation.h"

#include <string>

namespace Operations {

// The candidate's ATTR_NAME_DRIVE_TYPE is ATTR_VALUE_DRIVE_TYPE_UNASSIGNED;
// the source is not looked at.
class ArrayControllerUnassignedDrivePredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    ArrayControllerUnassignedDrivePredicate();
    bool test(Core::DevicePtr source, Core::DevicePtr candidate) override;
};

class AssociationArrayControllerPhysicalDrive : public Core::DeviceAssociationOperation {
public:
    AssociationArrayControllerPhysicalDrive();
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& controller) override;
    std::string nameImpl() const override;

private:
    // A controller whose status is not OK gets no association.
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
