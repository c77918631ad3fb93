// OPERATION_DISCOVER_STORAGE_VOLUMES on array controllers and host bus
// adapters: every disk the operating system shows on the controller or
// adapter becomes a StorageVolume under it, with its access name, disk
// number, bus type, in-use state and geometry.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/sysmod/diskProbes.h"

#include <string>

namespace Operations {

class DiscoverStorageVolume : public Schema::VisitorArrayController,
                              public Schema::VisitorHostBusAdapter,
                              public Core::DeviceOperation {
public:
    DiscoverStorageVolume();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::HostBusAdapter& adapter) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
    Core::OperationReturn discover(Core::Device& parent, const std::string& address);
};

// Refuses while the array controller above runs an online firmware
// activation; adapters without one pass.
class DiscoverStorageVolumeFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

// ATTR_NAME_VOLUME_BUS_TYPE of a disk's bus type text.
const char* volumeBusType(const std::string& busTypeText);
// Sets the geometry attributes the record holds, in their order.
void setVolumeGeometry(Core::AttributeSource& volume, const Core::SysMod::VolumeGeometryRecord& geometry);

} // namespace Operations
