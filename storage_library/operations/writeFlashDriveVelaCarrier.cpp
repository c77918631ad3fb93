/*
 * Flashes the firmware of the carrier a physical drive sits in, through the drive's array
 * controller. carrierController, used by both the filter and visit, finds that controller: first
 * the drive's nearest controller, then the first array controller found searching down from it.
 * The filter checks, in order, the controller's online firmware activation state, its firmware
 * family through WriteFlashFBWC::supportsModuleFlash, and the drive's carrier authentication
 * status. visit validates the caller's buffer and the drive number, copies the image and sends one
 * flash command whose target and second parameter encode the drive number.
 */
#include "storage_library/operations/writeFlashDriveVelaCarrier.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/writeFlashFBWC.h"
#include "storage_library/schema/arrayController.h"

#include <cstring>

namespace Operations {

namespace {

class WriteFlashDriveVelaCarrierFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        const Core::DevicePtr controller = WriteFlashDriveVelaCarrier::carrierController(device);
        FilterOFAStatus ofa(true);
        // With no controller the activation check is skipped, and the family check below then
        // refuses the drive.
        if (controller && !applyFilter(ofa, controller, verdict)) {
            return verdict;
        }
        // A drive without an array controller has no firmware family that
        // could allow the flash.
        if (!controller || !WriteFlashFBWC::supportsModuleFlash(*controller)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED);
            verdict.setUnavailableComment("The operation is only supported for FW families MOKRIV and ZORVA");
        } else if (!device->attributeEquals(ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
                                            ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_CARRIER_AUTHENTICATION_STATUS_NOT_OK);
            verdict.setUnavailableComment(
                "The carrier authentication status is not OK - pPhysicalDriveStatus->bDriveAuthenticati");
        }
        return verdict;
    }
};

// Refusals found before any command is built carry a FAILED status plus a reason attribute that
// names what was lacking.
Core::OperationReturn refusedBeforeCommand(const char* reason)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_FAILED);
    result.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, reason));
    return result;
}

} // namespace

WriteFlashDriveVelaCarrier::WriteFlashDriveVelaCarrier() : Core::DeviceOperation(7) {}

std::string WriteFlashDriveVelaCarrier::nameImpl() const
{
    return OPERATION_WRITE_FLASH_DRIVE_VELA_CARRIER;
}

Common::shared_ptr<Core::Filter> WriteFlashDriveVelaCarrier::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashDriveVelaCarrierFilter());
}

Common::shared_ptr<Core::Capability> WriteFlashDriveVelaCarrier::capabilityImpl(Core::DevicePtr)
{
    return WriteFlashFBWC::firmwareFileCapability();
}

Core::DevicePtr WriteFlashDriveVelaCarrier::carrierController(Core::DevicePtr drive)
{
    // A drive with no controller above it yields an empty pointer, which both the filter and visit
    // treat as a refusal.
    const Core::DevicePtr nearest = findParentController(drive);
    if (!nearest) {
        return Core::DevicePtr();
    }
    // The search starts at the nearest controller and goes downward, so that controller itself can
    // be the result when it is an array controller.
    Core::DeviceFinder finder(nearest);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

Core::OperationReturn WriteFlashDriveVelaCarrier::visit(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    CallerBuffer image;
    if (!publishMissingArguments(*this, {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE}, result) ||
        !readCallerBuffer(*this, MAX_IMAGE_SIZE, image, result)) {
        return result;
    }
    // A drive whose number is unknown is not taken for drive 0: the image
    // would reach another drive's carrier.
    unsigned long long number = 0;
    // The number must parse as whole decimal and fit in 16 bits. For example, "65536" is refused
    // with NO_DEVICE_NUMBER before the controller is even looked up.
    if (!parseWholeDecimal(drive.getAttributeString(ATTR_NAME_DEVICE_NUMBER), number) || number > 0xFFFF) {
        return refusedBeforeCommand(ATTR_VALUE_OPERATION_FAILURE_REASON_NO_DEVICE_NUMBER);
    }
    const Core::DevicePtr found = carrierController(drive.GetSharedSelf());
    // A found device that is not a Schema::ArrayController is refused like a missing one.
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(found.get());
    if (controller == nullptr) {
        return refusedBeforeCommand(ATTR_VALUE_OPERATION_FAILURE_REASON_NO_ARRAY_CONTROLLER);
    }
    // Example: drive 0x0123 gives target (0x23 << 24) + 0x10000 = 0x23010000 and second parameter
    // 0x01.
    const uint16_t driveNumber = static_cast<uint16_t>(number);
    Common::copy_ptr<FlashDriveVelaCarrierTrait::Record> copy =
        Common::copy_ptr<FlashDriveVelaCarrierTrait::Record>::raw(image.size);
    std::memcpy(copy.bytes(), image.data, image.size);
    SetControllerCommand<FlashDriveVelaCarrierTrait> flash(carrierTarget(driveNumber),
                                                           carrierSecondParameter(driveNumber), copy, image.size);
    // The status of this single command becomes the operation's result.
    executeCommandAndPublishStatus(flash, *controller, result);
    return result;
}

} // namespace Operations
