// OPERATION_DISCOVER_SLOTS on the server: one slot per system-slot
// structure of the firmware's SMBIOS table.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/server.h"

#include <string>

namespace Operations {

class DiscoverSlot : public Schema::VisitorServer, public Core::DeviceOperation {
public:
    DiscoverSlot();

    // Always ATTR_VALUE_STATUS_SUCCESS; without a readable table no slot is
    // added.
    Core::OperationReturn visit(Schema::Server& server) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override { return OPERATION_DISCOVER_SLOTS; }
    int kindImpl() const override { return KIND_DISCOVER; }
};

} // namespace Operations
