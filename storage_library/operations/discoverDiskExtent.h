// OPERATION_DISCOVER_DISK_EXTENTS on a storage volume: one Schema::DiskExtent
// per partition of the operating system's layout of the volume's disk. It
// sends no controller command.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/storageVolume.h"

#include <string>

namespace Operations {

class DiscoverDiskExtent : public Schema::VisitorStorageVolume, public Core::DeviceOperation {
public:
    DiscoverDiskExtent();

    // Always ATTR_VALUE_STATUS_SUCCESS; an unreadable layout gives no extents.
    Core::OperationReturn visit(Schema::StorageVolume& volume) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

private:
    // No online firmware activation on the array controller above the
    // volume (a pending initiation passes); a volume with no array
    // controller above it always passes.
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
