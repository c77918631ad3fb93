// OPERATION_DISCOVER_HOST_BUS_ADAPTERS on the tree root: every storage
// adapter of the walk that is not filed as an array controller (CSMI host bus
// adapters, NVMe devices, other adapters) becomes a HostBusAdapter under the
// root with its identity attributes. The maker's own adapters get their
// marketing name and name code from the product rows.
#pragma once

#include "storage_library/common/map.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/modRoot.h"

#include <string>

namespace Operations {

class DiscoverHostBusAdapter : public Schema::VisitorModRoot, public Core::DeviceOperation {
public:
    DiscoverHostBusAdapter();

    Core::OperationReturn visit(Schema::ModRoot& root) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }
};

// Publishes the adapter's attributes from its address; answers whether the
// adapter goes into the tree (only with a PCI location of ten characters).
bool PublishHostBusAdapterAttributes(Core::DeviceOperation& operation, Core::Device& adapter,
                                     const std::string& address);
// "Host Bus Adapter", or the listed marketing text of the adapter's subsystem id.
std::string GetHbaMarketingName(const Core::Device& adapter);
// ATTR_NAME_HBA_NAME, only for a listed subsystem id.
void PublishHbaName(Core::Device& adapter);

// The two tables by subsystem id (decimal text), built on first use.
const Common::map<std::string, std::string>& HbaMarketingNameMap();
const Common::map<std::string, std::string>& HbaNameMap();

} // namespace Operations
