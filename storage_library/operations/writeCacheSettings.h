// OPERATION_WRITE_CACHE_SETTINGS: the caller's handle on the transport's read
// cache. On the tree root it switches the cache as a whole and sets the
// default of new controller states; on an array controller it enables or
// disables that controller's cache and can drop what it holds. Its
// capability describes the current settings.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class WriteCacheSettings : public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteCacheSettings();

    // Dispatches on the device's type: the root, an array controller, or
    // nothing at all for any other device.
    Core::OperationReturn visit(Core::Device& device) override;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The controller case, for the controller's transport address.
    Core::OperationReturn applyControllerCacheSettings(const std::string& address);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
    Core::OperationReturn applyRootCacheSettings();
};

} // namespace Operations
