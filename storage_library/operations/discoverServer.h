// OPERATION_DISCOVER_SERVER on the tree root: the server, named and
// described by the firmware's SMBIOS table, under the root.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/modRoot.h"

#include <string>

namespace Operations {

// Lets every device pass.
class DiscoverServerFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

class DiscoverServer : public Schema::VisitorModRoot, public Core::DeviceOperation {
public:
    DiscoverServer();

    // Always ATTR_VALUE_STATUS_SUCCESS; without a readable table no server
    // is added.
    Core::OperationReturn visit(Schema::ModRoot& root) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override { return OPERATION_DISCOVER_SERVER; }
    int kindImpl() const override { return KIND_DISCOVER; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
