/*
 * Keeps the process-wide allowed-controller mask. The write operation on the tree root checks the
 * mask type, then replaces the stored mask type and rebuilds the name list from the caller's
 * arguments. IsControllerDiscoveryAllowed reads both back for one controller name. The capability
 * reports the stored mask type as current and offers two sets of names: the values of
 * SsidControllerNameMap, each marked current when listed, then the controller names of the
 * identity rows.
 */
#include "storage_library/operations/writeAllowedControllerDiscovery.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/allowedControllerList.h"
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/sysmod/makerProductRows.h"

bool IsControllerDiscoveryAllowed(const std::string& controllerName)
{
    // ENABLED makes the list an allow list and DISABLED a deny list. So an empty list under
    // ENABLED admits no controller, and an empty list under DISABLED admits every one.
    const std::string& maskType = Operations::allowedControllerMaskType();
    if (maskType == ATTR_VALUE_MASK_TYPE_ENABLED) return Operations::allowedControllers().contains(controllerName);
    if (maskType == ATTR_VALUE_MASK_TYPE_DISABLED) return !Operations::allowedControllers().contains(controllerName);
    // Any other stored mask type, the empty one included, admits no controller.
    return false;
}

namespace Operations {

WriteAllowedControllerDiscovery::WriteAllowedControllerDiscovery() : Core::DeviceOperation(7) {}

std::string WriteAllowedControllerDiscovery::nameImpl() const
{
    return OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY;
}

Core::OperationReturn WriteAllowedControllerDiscovery::visit(Schema::ModRoot&)
{
    if (!hasArgument(ATTR_NAME_MASK_TYPE)) return Core::OperationReturn(ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    const std::string maskType = getArgumentString(ATTR_NAME_MASK_TYPE);
    if (maskType != ATTR_VALUE_MASK_TYPE_ENABLED && maskType != ATTR_VALUE_MASK_TYPE_DISABLED) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    }
    // The mask type is checked before this point, so a refused call never changes the stored mask
    // or list.
    allowedControllerMaskType() = maskType;
    // The list is replaced, not extended: only names set by this call remain, and a call with no
    // controller names leaves it empty.
    allowedControllers().clear();
    for (ArgumentIterator it = argumentsBegin(); it != argumentsEnd(); ++it) {
        if (it->first == ACTION_SET && it->second.first == ATTR_NAME_CONTROLLER_NAME) {
            allowedControllers().add(it->second.second.toString());
        }
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

Common::shared_ptr<Core::Capability> WriteAllowedControllerDiscovery::capabilityImpl(Core::DevicePtr)
{
    (void)LookupControllerName({}, {});
    Common::shared_ptr<Core::Capability> root(new Core::Capability());

    // Any stored mask type other than ENABLED shows DISABLED as current.
    const bool enabled = allowedControllerMaskType() == ATTR_VALUE_MASK_TYPE_ENABLED;
    Common::shared_ptr<Core::Capability> maskType(
        new CapabilityClass(ATTR_NAME_MASK_TYPE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_SINGLE,
                            ATTR_VALUE_ACTION_ABSOLUTE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    maskType->addChild(Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        ATTR_VALUE_MASK_TYPE_DISABLED, CapabilityInstance::Default(true), CapabilityInstance::Current(!enabled))));
    maskType->addChild(Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        ATTR_VALUE_MASK_TYPE_ENABLED, CapabilityInstance::Default(false), CapabilityInstance::Current(enabled))));
    root->addChild(maskType);

    Common::shared_ptr<Core::Capability> names(
        new CapabilityClass(ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_MULTIPLE,
                            ATTR_VALUE_ACTION_ABSOLUTE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    for (auto it = SsidControllerNameMap().begin(); it != SsidControllerNameMap().end(); ++it) {
        names->addChild(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(it->second, CapabilityInstance::Default(false),
                                   CapabilityInstance::Current(allowedControllers().contains(it->second)))));
    }
    for (const Core::SysMod::ControllerIdentityRow& row : Core::SysMod::kControllerIdentityRows) {
        // A row with a zero PCI vendor id ends the table, so rows after it are not offered.
        if (row.pciVendorId == 0) break;
        names->addChild(Common::shared_ptr<Core::Capability>(new CapabilityInstance(row.controllerName)));
    }
    root->addChild(names);
    return root;
}

} // namespace Operations
