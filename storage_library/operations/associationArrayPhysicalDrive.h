// OPERATION_ASSOCIATION_ARRAY_PHYSICAL_DRIVE on an array: links the array
// and each drive of its controller that its data, spare or transient data
// drive map holds, both ways, under ASSOCIATION_DATA_DRIVE,
// ASSOCIATION_SPARE_DRIVE and ASSOCIATION_TRANSIENT_DATA_DRIVE.
#pragma once

#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/schema/array.h"

#include <string>

namespace Operations {

// The source array's map (chosen by the subclass) has the candidate
// drive's index set; an index beyond the map is no member.
class ArrayDriveMapPredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    typedef PhysicalDriveMap& (Schema::Array::*MapOf)();

    ArrayDriveMapPredicate(const std::string& associationName, MapOf map);
    bool test(Core::DevicePtr source, Core::DevicePtr candidate) override;

private:
    MapOf map_;
};

class DataDrivePredicate : public ArrayDriveMapPredicate {
public:
    DataDrivePredicate();
};

class SpareDrivePredicate : public ArrayDriveMapPredicate {
public:
    SpareDrivePredicate();
};

class TransientDataDrivePredicate : public ArrayDriveMapPredicate {
public:
    TransientDataDrivePredicate();
};

class AssociationArrayPhysicalDrive : public Core::DeviceAssociationOperation {
public:
    AssociationArrayPhysicalDrive();
    // Data-drive links first, then spare, then transient ones. Always
    // ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& array) override;
    std::string nameImpl() const override;
};

} // namespace Operations
