// OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY on the tree root: stores the
// allowed-controller mask type and list that the next discovery honours.
// IsControllerDiscoveryAllowed answers for one controller name.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/modRoot.h"

#include <string>

bool IsControllerDiscoveryAllowed(const std::string& controllerName);

namespace Operations {

class WriteAllowedControllerDiscovery : public Schema::VisitorModRoot,
                                        public Core::DeviceOperation,
                                        public Core::CapabilityPublisher {
public:
    WriteAllowedControllerDiscovery();

    // An absent mask type (ATTR_VALUE_STATUS_ARGUMENT_MISSING) or one that is
    // neither ENABLED nor DISABLED (ATTR_VALUE_STATUS_ARGUMENT_INVALID) keeps
    // the previous mask and list.
    Core::OperationReturn visit(Schema::ModRoot& root) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }
};

} // namespace Operations
