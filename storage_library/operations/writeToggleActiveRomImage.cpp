/*
 * Switches an array controller's active ROM image by sending a no-transfer BMIC command built from
 * ToggleActiveRomTrait over the controller's BMIC transport. The filter runs the controller-status
 * check and then the online-firmware-activation check. If both pass, it refuses controllers whose
 * recovery-ROM-supported attribute is false.
 */
#include "storage_library/operations/writeToggleActiveRomImage.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"

namespace Operations {

namespace {

class WriteToggleActiveRomImageFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        FilterControllerStatus status;
        FilterOFAStatus activation(true);
        // The || stops at the first filter that fails, so the activation check is skipped after a
        // status refusal. The verdict returned is whatever the failing filter left in it.
        if (!applyFilter(status, device, verdict) || !applyFilter(activation, device, verdict)) {
            return verdict;
        }
        // Checked only after both filters pass, and the device is tested for null first.
        if (device && device->isAttributeFalse(ATTR_NAME_RECOVERY_ROM_SUPPORTED)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_RECOVERY_ROM_NOT_SUPPORTED);
        }
        return verdict;
    }
};

} // namespace

WriteToggleActiveRomImage::WriteToggleActiveRomImage() : Core::DeviceOperation(7) {}

std::string WriteToggleActiveRomImage::nameImpl() const
{
    return OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE;
}

Common::shared_ptr<Core::Filter> WriteToggleActiveRomImage::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteToggleActiveRomImageFilter());
}

Core::OperationReturn WriteToggleActiveRomImage::visit(Schema::ArrayController& controller)
{
    // Starts as success; executeCommandAndPublishStatus then publishes the command's outcome into
    // this result.
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    NoTransferControllerCommand<ToggleActiveRomTrait> command;
    // ArrayController converts implicitly to BMICDevice, so the command is sent through the
    // controller itself.
    BMICDevice& transport = controller;
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    return result;
}

} // namespace Operations
