// OPERATION_WRITE_BUS_RESCAN_TYPE on the tree root: sets the two bus-scan
// switches that decide whether the controller information read asks the
// operating system to rescan a controller's bus.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/modRoot.h"

#include <string>

namespace Operations {

class WriteBusRescanType : public Schema::VisitorModRoot,
                           public Core::DeviceOperation,
                           public Core::CapabilityPublisher {
public:
    WriteBusRescanType();

    // A missing ATTR_NAME_BUS_RESCAN_TYPE (ARGUMENT_MISSING) or an unknown
    // value (ARGUMENT_INVALID) keeps the switches as they are.
    Core::OperationReturn visit(Schema::ModRoot& root) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }
};

} // namespace Operations
