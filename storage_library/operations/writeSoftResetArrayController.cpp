/*
 * Soft-resets an array controller by sending a no-transfer BMIC command built from
 * SoftResetControllerTrait over the controller's own BMIC transport. The filter consults only the
 * online-firmware-activation check and returns its verdict unchanged.
 */
#include "storage_library/operations/writeSoftResetArrayController.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"

namespace Operations {

namespace {

class WriteSoftResetArrayControllerFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        FilterOFAStatus activation(true);
        return activation.filter(device);
    }
};

} // namespace

WriteSoftResetArrayController::WriteSoftResetArrayController() : Core::DeviceOperation(7) {}

std::string WriteSoftResetArrayController::nameImpl() const
{
    return OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER;
}

Common::shared_ptr<Core::Filter> WriteSoftResetArrayController::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteSoftResetArrayControllerFilter());
}

Core::OperationReturn WriteSoftResetArrayController::visit(Schema::ArrayController& controller)
{
    // Starts as success; executeCommandAndPublishStatus then publishes the command's outcome into
    // this result.
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    NoTransferControllerCommand<SoftResetControllerTrait> command;
    // ArrayController converts implicitly to BMICDevice, so the command goes out over the
    // controller itself.
    BMICDevice& transport = controller;
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    return result;
}

} // namespace Operations
