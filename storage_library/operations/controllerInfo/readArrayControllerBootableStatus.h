// OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS: whether an array
// controller is the first entry of the system's boot order, matched by its
// slot and subsystem id. Its filter refuses every controller on a platform
// that cannot read the boot order, so there the attribute never appears.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

class ReadArrayControllerBootableStatus : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    ReadArrayControllerBootableStatus();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
