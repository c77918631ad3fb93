// OPERATION_REQUERY_PHYSICAL_DEVICE: asks an array controller to query one of
// its devices (a physical drive, an expander or a SEP) again, or to requery
// on its own behalf when performed on the controller: one BMIC 9Ah
// (perform device management) with the requery action.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/expander.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/sep.h"

#include <string>

namespace Operations {

class RequeryPhysicalDevice : public Schema::VisitorArrayController,
                              public Schema::VisitorSEP,
                              public Schema::VisitorExpander,
                              public Schema::VisitorPhysicalDrive,
                              public Core::DeviceOperation,
                              public Core::CapabilityPublisher {
public:
    static constexpr uint32_t REQUERY_ACTION = 1;
    // The controller itself, or a device without a device number.
    static constexpr int32_t WHOLE_CONTROLLER = -1;

    RequeryPhysicalDevice();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::SEP& sep) override;
    Core::OperationReturn visit(Schema::Expander& expander) override;
    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// Sends the requery request for the device number through the device's BMIC
// transport (the controller's, or one that forwards to it); a device without
// one gets nothing and a success.
Core::OperationReturn sendRequeryCommand(Core::Device& device, int32_t deviceNumber);

// Unavailable while the array controller runs an online firmware activation
// (initiate-pending does not block) and when the controller does not report
// requery support; a device without a controller has none to report.
class RequeryPhysicalDeviceFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

} // namespace Operations
