/*
 * Sets the two process-wide bus-scan switches from a single rescan type on the tree root, and
 * reports which of the three types the switches now match. The visit maps each type to a switch
 * pair and traces the switches afterwards; the capability reads the same switches back to mark the
 * current type.
 */
#include "storage_library/operations/writeBusRescanType.h"

#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/busRescanSwitches.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

namespace {

const char* enabledText(bool on)
{
    // Used only to word the trace line.
    return on ? "Enabled" : "Disabled";
}

} // namespace

WriteBusRescanType::WriteBusRescanType() : Core::DeviceOperation(7) {}

std::string WriteBusRescanType::nameImpl() const
{
    return OPERATION_WRITE_BUS_RESCAN_TYPE;
}

Core::OperationReturn WriteBusRescanType::visit(Schema::ModRoot&)
{
    // Starts as a success; publishArgumentStatus adds the argument's status for a missing or
    // unknown type.
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(ATTR_NAME_BUS_RESCAN_TYPE)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUS_RESCAN_TYPE, result);
        return result;
    }
    const std::string type = getArgumentString(ATTR_NAME_BUS_RESCAN_TYPE);
    if (type == ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED) {
        setBusScanSwitches(true, true);
    } else if (type == ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED) {
        setBusScanSwitches(false, false);
    } else if (type == ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED) {
        // Bus scans stay allowed while scans during discovery are turned off.
        setBusScanSwitches(true, false);
    } else {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUS_RESCAN_TYPE, result);
    }
    // The trace runs after an unknown type too, and then shows the switches unchanged.
    Common::Trace().printf(Common::TRACE_OPERATIONS,
                           "Rescan flags updated. AllowBusScans: %s, AllowDiscoveryBusScans: %s",
                           enabledText(getAllowBusScans()), enabledText(getAllowDiscoveryBusScans()));
    return result;
}

Common::shared_ptr<Core::Capability> WriteBusRescanType::capabilityImpl(Core::DevicePtr)
{
    // Read once, so all three instances are judged from the same pair.
    const bool all = getAllowBusScans();
    const bool discovery = getAllowDiscoveryBusScans();
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> type(
        new CapabilityClass(ATTR_NAME_BUS_RESCAN_TYPE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_SINGLE,
                            ATTR_VALUE_ACTION_ABSOLUTE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    type->addChild(Common::shared_ptr<Core::Capability>(
        new CapabilityInstance(ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED, CapabilityInstance::Default(false),
                               CapabilityInstance::Current(!all && !discovery))));
    type->addChild(Common::shared_ptr<Core::Capability>(
        new CapabilityInstance(ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED, CapabilityInstance::Default(true),
                               CapabilityInstance::Current(all && discovery))));
    type->addChild(Common::shared_ptr<Core::Capability>(
        new CapabilityInstance(ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED, CapabilityInstance::Default(false),
                               CapabilityInstance::Current(all && !discovery))));
    root->addChild(type);
    return root;
}

} // namespace Operations
