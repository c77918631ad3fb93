// A controller that discovery found but cannot use: listed with its failure
// state and the identity a usable controller at its place would have, but
// without transport, so no command reaches it.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class FailedArrayController;

class VisitorFailedArrayController {
public:
    virtual ~VisitorFailedArrayController() = default;
    virtual Core::OperationReturn visit(FailedArrayController& device) = 0;
};

class FailedArrayController : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, FailedArrayController>,
           public DeviceOperationRegistry<FailedArrayController> {
public:
    explicit FailedArrayController(std::string identity);
    FailedArrayController(const FailedArrayController& other);
    ~FailedArrayController() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    const std::string& GetIdentity() const { return identity_; }

private:
    std::string identity_;
};

} // namespace Schema
