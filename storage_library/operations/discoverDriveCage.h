// OPERATION_DISCOVER_DRIVE_CAGES: one DriveCage under a storage enclosure
// for every (bus, box) place of the enclosure whose bus parameters the
// controller answers, with its port name, drive map and identity; the drive
// discoveries later put the drives of its bays under it.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/storageEnclosure.h"

#include <string>

namespace Operations {

class DiscoverDriveCage : public Schema::VisitorStorageEnclosure, public Core::DeviceOperation {
public:
    DiscoverDriveCage();

    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
