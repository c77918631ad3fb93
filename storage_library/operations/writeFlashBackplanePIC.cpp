/*
 * Flashes the PIC on a storage enclosure's backplane from an image held in the caller's memory.
 * The filter offers the operation only for enclosures that report a PIC, then applies the online
 * firmware activation check. visit validates the buffer arguments and copies the image into a
 * command record. It then sends one flash command through the array controller found above the
 * enclosure, and the enclosure's box index picks the command target.
 */
#include "storage_library/operations/writeFlashBackplanePIC.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/parentController.h"

#include <cstring>

namespace Operations {

namespace {

class WriteFlashBackplanePICFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        // A null device is refused here, before any attribute is read, with the same reason as an
        // enclosure that has no PIC.
        if (!device || !device->isAttributeTrue(ATTR_NAME_BACKPLANE_PIC_PRESENT)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
            verdict.setUnavailableComment("The operation is only supported for when the backplane has PIC present.");
            return verdict;
        }
        // The activation state belongs to the controller above the enclosure.
        FilterOFAStatus activation(true);
        return activation.filter(device);
    }
};

} // namespace

WriteFlashBackplanePIC::WriteFlashBackplanePIC() : Core::DeviceOperation(7) {}

std::string WriteFlashBackplanePIC::nameImpl() const
{
    return OPERATION_WRITE_FLASH_BACKPLANE_PIC;
}

Common::shared_ptr<Core::Filter> WriteFlashBackplanePIC::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashBackplanePICFilter());
}

Common::shared_ptr<Core::Capability> WriteFlashBackplanePIC::capabilityImpl(Core::DevicePtr)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    // Both arguments are published the same way: numeric, open range, each with one instance whose
    // value is the empty string.
    for (const char* name : {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE}) {
        Common::shared_ptr<Core::Capability> argument =
            capabilityClass(name, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
        argument->addChild(capabilityInstance(""));
        root->addChild(argument);
    }
    return root;
}

Core::OperationReturn WriteFlashBackplanePIC::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    CallerBuffer image;
    if (!publishMissingArguments(*this, {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE}, result) ||
        !readCallerBuffer(*this, MAX_IMAGE_SIZE, image, result)) {
        return result;
    }
    // Without a box index attribute, box stays 0 and the target is 00020000h. Box 3 gives
    // 03020000h through backplaneTarget.
    unsigned char box = 0;
    if (enclosure.hasAttribute(ATTR_NAME_BOX_INDEX)) {
        Common::fromString(enclosure.getAttributeString(ATTR_NAME_BOX_INDEX), box);
    }
    const Core::DevicePtr controller = findParentArrayController(enclosure.GetSharedSelf());
    BMICDevice* transport = dynamic_cast<BMICDevice*>(controller.get());
    // The enclosure fails, with nothing sent, when no array controller is found above it or when
    // that controller is not a BMIC device.
    if (transport == nullptr) {
        result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
        return result;
    }
    Common::copy_ptr<FlashSpadeBackplaneTrait::Record> copy =
        Common::copy_ptr<FlashSpadeBackplaneTrait::Record>::raw(image.size);
    // The record is sized to the image and filled from the caller's bytes, so the command is built
    // on this copy rather than on the caller's pointer.
    std::memcpy(copy.bytes(), image.data, image.size);
    SetControllerCommand<FlashSpadeBackplaneTrait> flash(backplaneTarget(box), 0, copy, image.size);
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(flash), *transport, result);
    return result;
}

} // namespace Operations
