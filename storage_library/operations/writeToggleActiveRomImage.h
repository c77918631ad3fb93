// OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE: tells an array controller to make
// its other firmware ROM image the active one (BMIC FCh, no data). Refused
// on a controller that is not OK, is locked, runs or waits for an online
// firmware activation, or reports that it has no recovery ROM.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

class WriteToggleActiveRomImage : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    WriteToggleActiveRomImage();

    // A command the controller rejects is a failure with its details.
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
