// OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER: soft-resets an array
// controller (BMIC 40h, no data). Refused only while an online firmware
// activation runs or waits; the controller's status is not tested, since a
// reset is what may bring a troubled controller back.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

class WriteSoftResetArrayController : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    WriteSoftResetArrayController();

    // A reset the controller rejects, or that does not reach it, is a
    // failure with the command's details.
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
