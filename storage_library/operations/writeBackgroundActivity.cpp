/*
 * Pauses or resumes background activity through the operation's filter, capability and three
 * visits. The filter admits array controllers that pass the controller-status and activation
 * filters. It also admits SEPs and non-array drives whose parent controller is a CSMI host bus
 * adapter. Each visit first reads the state argument through readState. An array controller then
 * gets a BMIC command without data transfer that carries the hot-plug choice, while a SEP or drive
 * gets a CSMI pause or resume request.
 */
#include "storage_library/operations/writeBackgroundActivity.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/commands/csmiCommand.h"
#include "storage_library/commands/csmiDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

namespace {

class WriteBackgroundActivityFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        // A default verdict is available; only the branches below mark it unavailable.
        Core::FilterReturn verdict;
        if (!device) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            return verdict;
        }
        if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            FilterControllerStatus status;
            // The activation filter runs only when the status filter admits the controller, so the
            // first refusal's reason is the one reported.
            verdict = status.filter(device);
            if (verdict.isAvailable()) {
                FilterOFAStatus activation(true);
                verdict = activation.filter(device);
            }
            return verdict;
        }
        // A SEP or drive is reached only through a CSMI host bus adapter; one
        // without a parent controller is not applicable.
        Core::DevicePtr parent = findParentController(device);
        const bool csmiParent = parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA) &&
                                parent->attributeEquals(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
        const bool csmiDevice = device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SEP) ||
                                device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
        // Both tests must hold: a SEP under a controller that is not a CSMI HBA is not applicable,
        // and neither is any other device type under a CSMI HBA.
        if (!csmiParent || !csmiDevice) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
        return verdict;
    }
};

// A single-valued string class with a closed range, used for both settings of the capability.
Common::shared_ptr<Core::Capability> stringClass(const char* name)
{
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(name, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_SINGLE,
                                  ATTR_VALUE_ACTION_ABSOLUTE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
}

// Current is always false: the present state of the device is not reported.
Common::shared_ptr<Core::Capability> instance(const char* value, bool isDefault)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(false)));
}

} // namespace

WriteBackgroundActivity::WriteBackgroundActivity() : Core::DeviceOperation(7) {}

std::string WriteBackgroundActivity::nameImpl() const
{
    return OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE;
}

Common::shared_ptr<Core::Filter> WriteBackgroundActivity::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteBackgroundActivityFilter());
}

Common::shared_ptr<Core::Capability> WriteBackgroundActivity::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> state = stringClass(ATTR_NAME_BACKGROUND_ACTIVITY_STATE);
    state->addChild(instance(ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE, false));
    state->addChild(instance(ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE, false));
    root->addChild(state);
    // Only the array-controller visit reads the hot-plug setting, so only that device type offers
    // it.
    if (device && device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        Common::shared_ptr<Core::Capability> hotplug = stringClass(ATTR_NAME_DISABLE_HOTPLUG_EVENTS);
        hotplug->addChild(instance(ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE, true));
        hotplug->addChild(instance(ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE, false));
        root->addChild(hotplug);
    }
    return root;
}

bool WriteBackgroundActivity::readState(bool& pause, Core::OperationReturn& result) const
{
    if (!hasArgument(ATTR_NAME_BACKGROUND_ACTIVITY_STATE)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BACKGROUND_ACTIVITY_STATE, result);
        return false;
    }
    const std::string state = getArgumentString(ATTR_NAME_BACKGROUND_ACTIVITY_STATE);
    if (state != ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE && state != ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BACKGROUND_ACTIVITY_STATE, result);
        return false;
    }
    // DISABLE pauses and ENABLE resumes; readState has already refused any other text.
    pause = state == ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE;
    return true;
}

Core::OperationReturn WriteBackgroundActivity::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    bool pause = false;
    if (!readState(pause, result)) {
        return result;
    }
    // Without the argument, hot-plug events are disabled, matching the TRUE default of the
    // capability. Any value other than TRUE, even an unknown one, yields false rather than an
    // argument error.
    bool hotplug = true;
    if (hasArgument(ATTR_NAME_DISABLE_HOTPLUG_EVENTS)) {
        hotplug = getArgumentString(ATTR_NAME_DISABLE_HOTPLUG_EVENTS) == ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE;
    }
    // The choice reaches the command as 1 for TRUE and 0 otherwise.
    const uint32_t target = hotplug ? 1 : 0;
    BMICDevice& transport = controller;
    if (pause) {
        NoTransferControllerCommand<PauseBackgroundActivityTrait> command(target);
        executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    } else {
        NoTransferControllerCommand<ResumeBackgroundActivityTrait> command(target);
        executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    }
    return result;
}

Core::OperationReturn WriteBackgroundActivity::visit(Schema::SEP& sep)
{
    return visitCsmiDevice(sep);
}

Core::OperationReturn WriteBackgroundActivity::visit(Schema::NonVelaArrayPhysicalDrive& drive)
{
    return visitCsmiDevice(drive);
}

Core::OperationReturn WriteBackgroundActivity::visitCsmiDevice(Core::Device& device)
{
    Core::OperationReturn result;
    bool pause = false;
    if (!readState(pause, result)) {
        return result;
    }
    CSMIDevice* transport = dynamic_cast<CSMIDevice*>(&device);
    CSMIPauseResumeActivity command(pause);
    // A device that is not a CSMI transport fails without sending anything. A request the
    // transport rejects also fails. A success adds no status here.
    if (transport == nullptr || !command.execute(*transport)) {
        result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
    }
    return result;
}

} // namespace Operations
