/*
 * Flashes the firmware of an array controller's flash-backed write-cache module from an image held
 * in the caller's memory. The filter runs the controller status and online firmware activation
 * checks, then asks for a supported firmware family, a supported cache and an installed cache. The
 * filter reports the first of these that fails. The carrier flash reuses supportsModuleFlash and
 * firmwareFileCapability. visit validates the buffer arguments, copies the image and sends one
 * flash command.
 */
#include "storage_library/operations/writeFlashFBWC.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"

#include <cstring>

namespace Operations {

namespace {

class WriteFlashFBWCFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        FilterControllerStatus status;
        FilterOFAStatus ofa(true);
        // The short circuit keeps only the first refusal: the activation check runs only when the
        // controller status check passes.
        if (!applyFilter(status, device, verdict) || !applyFilter(ofa, device, verdict)) {
            return verdict;
        }
        // The else-if chain sets at most one reason, tested in order: firmware family, cache
        // supported, then cache installed.
        if (!WriteFlashFBWC::supportsModuleFlash(*device)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED);
        } else if (!device->attributeEquals(ATTR_NAME_MOKRIV_CACHE_SUPPORTED, ATTR_VALUE_MOKRIV_CACHE_SUPPORTED_TRUE)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_SUPPORTED);
        } else if (!device->attributeEquals(ATTR_NAME_MOKRIV_CACHE_INSTALLED, ATTR_VALUE_MOKRIV_CACHE_INSTALLED_TRUE)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_INSTALLED);
        }
        return verdict;
    }
};

} // namespace

WriteFlashFBWC::WriteFlashFBWC() : Core::DeviceOperation(7) {}

std::string WriteFlashFBWC::nameImpl() const
{
    return OPERATION_WRITE_FLASH_FBWC;
}

Common::shared_ptr<Core::Filter> WriteFlashFBWC::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashFBWCFilter());
}

bool WriteFlashFBWC::supportsModuleFlash(const Core::Device& controller)
{
    // The result is true only for the two families named here.
    return controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV) ||
           controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA);
}

Common::shared_ptr<Core::Capability> WriteFlashFBWC::firmwareFileCapability()
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> file =
        capabilityClass(ATTR_NAME_FIRMWARE_FILE_NAME, ATTR_VALUE_INSTANCE_TYPE_FILE, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // The single instance holds the empty string and is marked as the default.
    file->addChild(capabilityInstance("", true));
    root->addChild(file);
    return root;
}

Common::shared_ptr<Core::Capability> WriteFlashFBWC::capabilityImpl(Core::DevicePtr)
{
    return firmwareFileCapability();
}

Core::OperationReturn WriteFlashFBWC::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    CallerBuffer image;
    if (!publishMissingArguments(*this, {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE}, result) ||
        !readCallerBuffer(*this, MAX_IMAGE_SIZE, image, result)) {
        return result;
    }
    // The image is copied into a record of exactly its size, which the command carries. Both the
    // target and the second parameter are 0.
    Common::copy_ptr<FlashFBWCTrait::Record> copy = Common::copy_ptr<FlashFBWCTrait::Record>::raw(image.size);
    std::memcpy(copy.bytes(), image.data, image.size);
    SetControllerCommand<FlashFBWCTrait> flash(0, 0, copy, image.size);
    executeCommandAndPublishStatus(flash, controller, result);
    return result;
}

} // namespace Operations
