// OPERATION_DISCOVER_EXTERNAL_ARRAY_CONTROLLERS on array controllers: the
// controllers of external storage boxes that the controller reaches become
// ExternalArrayControllers under it, identified through the host
// controller's identify-physical-drive record and their own device
// identification page.
#pragma once

#include "storage_library/commands/vpdPage83.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

class DiscoverExternalArrayController : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverExternalArrayController();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // What the identify-physical-drive record (3072 bytes) tells of an
    // external controller, and what its device identification page adds.
    static void publishIdentity(Core::AttributeSource& controller, const unsigned char* identify);
    static void publishDesignators(Core::AttributeSource& controller, const VPDPage83::DesignatorList& designators);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// The verdict of the online-firmware-activation filter.
class DiscoverExternalArrayControllerFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

} // namespace Operations
