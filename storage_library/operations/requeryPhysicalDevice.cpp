/*
 * Asks an array controller to requery one attached device, or everything behind it, with a
 * PerformDeviceManagement set command. The controller visit passes WHOLE_CONTROLLER. SEP, expander
 * and drive visits pass the device's number attribute, or WHOLE_CONTROLLER when it is missing.
 * sendRequeryCommand builds an eight-byte record and sends it only when the visited device is
 * itself a BMIC transport. The filter lets the operation through only for devices under a
 * controller that reports requery support and passes its OFA-status check.
 */
#include "storage_library/operations/requeryPhysicalDevice.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

namespace {

Core::OperationReturn requeryAttachedDevice(Core::Device& device)
{
    const int32_t number = device.hasAttribute(ATTR_NAME_DEVICE_NUMBER)
                               ? Common::toInt(device.getAttributeString(ATTR_NAME_DEVICE_NUMBER))
                               : RequeryPhysicalDevice::WHOLE_CONTROLLER;
    return sendRequeryCommand(device, number);
}

} // namespace

RequeryPhysicalDevice::RequeryPhysicalDevice() : Core::DeviceOperation(7) {}

std::string RequeryPhysicalDevice::nameImpl() const
{
    return OPERATION_REQUERY_PHYSICAL_DEVICE;
}

Common::shared_ptr<Core::Filter> RequeryPhysicalDevice::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new RequeryPhysicalDeviceFilter());
}

// Every device gets a plain capability, with no conditions attached.
Common::shared_ptr<Core::Capability> RequeryPhysicalDevice::capabilityImpl(Core::DevicePtr)
{
    return Common::shared_ptr<Core::Capability>(new Core::Capability());
}

Core::OperationReturn RequeryPhysicalDevice::visit(Schema::ArrayController& controller)
{
    return sendRequeryCommand(controller, WHOLE_CONTROLLER);
}

Core::OperationReturn RequeryPhysicalDevice::visit(Schema::SEP& sep)
{
    return requeryAttachedDevice(sep);
}

Core::OperationReturn RequeryPhysicalDevice::visit(Schema::Expander& expander)
{
    return requeryAttachedDevice(expander);
}

Core::OperationReturn RequeryPhysicalDevice::visit(Schema::PhysicalDrive& drive)
{
    return requeryAttachedDevice(drive);
}

Core::OperationReturn sendRequeryCommand(Core::Device& device, int32_t deviceNumber)
{
    Core::OperationReturn result;
    Common::copy_ptr<PerformDeviceManagementTrait::Record> data;
    unsigned char* bytes = data.bytes();
    const uint32_t values[2] = {RequeryPhysicalDevice::REQUERY_ACTION, static_cast<uint32_t>(deviceNumber)};
    // Packs REQUERY_ACTION into bytes 0-3 and the device number into bytes 4-7, least significant
    // byte first. A device number of 3 gives bytes 4-7 of 03 00 00 00.
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(values[i / 4] >> (8 * (i % 4)));
    }
    SetControllerCommand<PerformDeviceManagementTrait> command(0, 0, data);
    // A device that is not a BMIC transport gets back the default result, and no command is sent.
    if (BMICDevice* transport = dynamic_cast<BMICDevice*>(&device)) {
        executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), *transport, result);
    }
    return result;
}

Core::FilterReturn RequeryPhysicalDeviceFilter::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    const Core::DevicePtr controller = device ? findParentController(device) : Core::DevicePtr();
    if (controller && controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        FilterOFAStatus activation(false);
        verdict = activation.filter(controller);
    }
    // A null device, or one with no parent controller, ends as command unsupported. A verdict the
    // OFA check already made unavailable is kept as it is.
    if (verdict.isAvailable() && (!controller || !controller->isAttributeTrue(ATTR_NAME_REQUERY_COMMAND_SUPPORTED))) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED);
    }
    return verdict;
}

} // namespace Operations
