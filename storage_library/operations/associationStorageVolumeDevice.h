// OPERATION_ASSOCIATION_STORAGE_VOLUME_DEVICE on an operating-system volume:
// links the volume, both ways under ASSOCIATION_STORAGE_VOLUME_DEVICE, with
// the device of its controller that carries it: a logical drive of a RAID
// controller, a drive of a controller in HBA mode or behind a host bus
// adapter, both on a controller in mixed mode, and a remote volume when none
// of those matches.
#pragma once

#include "storage_library/core/deviceAssociationOperation.h"

#include <string>

namespace Operations {

// Logical drives and remote volumes match by ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER;
// drives by model and serial number (the drive's trimmed, the volume's as
// they are) when the volume has both, else by ATTR_NAME_WWID equal to the
// volume's non-empty unique identifier. An absent attribute reads as "".
class StorageVolumeLogicalDrivePredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    StorageVolumeLogicalDrivePredicate();
    bool test(Core::DevicePtr volume, Core::DevicePtr candidate) override;
};

class AssociationStorageVolumeDevice : public Core::DeviceAssociationOperation {
public:
    AssociationStorageVolumeDevice();
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& volume) override;
    std::string nameImpl() const override;
};

} // namespace Operations
