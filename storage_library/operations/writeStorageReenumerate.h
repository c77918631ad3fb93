// OPERATION_WRITE_REENUMERATE on an array controller: re-enumerates the
// controller's part of the device tree on request: all of it, only its arrays
// and logical drives, or the controller's own attributes together with its
// storage enclosures.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class WriteStorageReenumerate : public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteStorageReenumerate();

    // ATTR_NAME_REENUMERATE_TYPE picks the scope; absent or unknown texts
    // re-enumerate the whole subtree. Any failed result inside gives a result
    // holding only ATTR_VALUE_STATUS_FAILURE.
    Core::OperationReturn visit(Core::Device& device) override;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // Performs the named discover operation on the controller when it has it
    // available, then re-enumerates every device of the type at or below the
    // controller, each even after a failure; true when everything succeeded.
    static bool reenumerateDevicesOfType(Core::DevicePtr controller, const std::string& type,
                                         const std::string& operationName);
    // True when every result says ATTR_VALUE_STATUS_SUCCESS (also for none).
    static bool allSucceeded(const Core::OperationReturnList& results);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
