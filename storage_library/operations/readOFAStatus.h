// The online-firmware-activation status of an array controller: reads the
// controller's activation state (BMIC D4h, sub-command 3) and publishes it on
// the controller. OPERATION_READ_CONTROLLER_OFA_STATUS does nothing else.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

// Erases the status attributes, then, for a controller that supports OFA,
// publishes "not enabled" or the state the controller reports. A failed read
// writes its failure into the result and leaves the status absent.
void publishOFAStatus(Schema::ArrayController& controller, Core::OperationReturn& result);

class ReadOFAStatus : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    ReadOFAStatus();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// Unavailable (not applicable) on controllers that do not support OFA or
// have it disabled.
class ReadOFAStatusFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

} // namespace Operations
