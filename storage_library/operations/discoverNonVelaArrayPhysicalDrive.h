// OPERATION_DISCOVER_NON_VELAARRAY_PHYSICAL_DRIVES on host bus adapters and
// storage enclosures: the drives that no array controller owns (SAS and SATA
// drives behind a CSMI adapter, the disks of other adapters, NVMe drives, and
// the drives of an enclosure reached through an adapter) become
// NonVelaArrayPhysicalDrives, each only when its attribute publisher read it.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/storageEnclosure.h"

#include <string>

namespace Operations {

class DiscoverNonVelaArrayPhysicalDrive : public Schema::VisitorHostBusAdapter,
                                          public Schema::VisitorStorageEnclosure,
                                          public Core::DeviceOperation {
public:
    DiscoverNonVelaArrayPhysicalDrive();

    Core::OperationReturn visit(Schema::HostBusAdapter& adapter) override;
    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Every disk the operating system shows below the adapter.
    Core::OperationReturn discoverAdapterDrives(Core::Device& adapter, const std::string& adapterAddress, bool nvme);
    // Classifies one disk by its bus type and publishes it when its publisher read it.
    void discoverDrive(Core::Device& adapter, const std::string& diskAddress, bool nvme,
                       const std::string& adapterAddress);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// Refuses adapters whose controller is a MegaRAID controller.
class DiscoverNonVelaArrayPhysicalDriveFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

} // namespace Operations
