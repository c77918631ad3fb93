/*
 * Re-enumerates the subtree under the visited device in one of three scopes, chosen by the
 * ATTR_NAME_REENUMERATE_TYPE argument. The logical scope passes LogicalReenumeratePredicate to
 * Reenumerate, so only the controller's array discovery and its arrays and logical drives take
 * part. The physical scope refreshes the controller, then rediscovers and re-enumerates its
 * storage enclosures. Any other text re-enumerates everything with the base predicate.
 * allSucceeded folds each batch of per-device results into a single flag.
 */
#include "storage_library/operations/writeStorageReenumerate.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"

namespace Operations {

namespace {

class WriteStorageReenumerateFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        FilterControllerStatusNoEncryptionLockoutCheck status;
        return status.filter(device);
    }
};

// Keeps a re-enumeration to the logical side of a controller: its arrays and
// their logical drives.
class LogicalReenumeratePredicate : public Core::Device::ReenumeratePredicate {
public:
    bool AcceptDiscovery(Core::DevicePtr device, const std::string& name) override
    {
        // On the controller, only the array discovery runs. Below it, only arrays and logical
        // drives accept discovery.
        if (isType(device, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            return name == OPERATION_DISCOVER_ARRAYS;
        }
        return logical(device);
    }
    // The walk goes down only through the controller and logical devices, so physical drive and
    // enclosure subtrees are never visited.
    bool Descend(Core::DevicePtr device, bool) override
    {
        return isType(device, ATTR_VALUE_TYPE_ARRAY_CONTROLLER) || logical(device);
    }
    // Write operations are accepted on the same devices the walk descends into.
    bool AcceptWriteOperation(Core::DevicePtr device, const std::string&) override
    {
        return isType(device, ATTR_VALUE_TYPE_ARRAY_CONTROLLER) || logical(device);
    }
    // Only arrays and logical drives rediscover their children.
    bool RediscoverChildren(Core::DevicePtr device) override { return logical(device); }

private:
    static bool isType(const Core::DevicePtr& device, const char* type)
    {
        // A null device matches no type, so every predicate answer for null is false.
        return device && device->attributeEquals(ATTR_NAME_TYPE, type);
    }
    static bool logical(const Core::DevicePtr& device)
    {
        return isType(device, ATTR_VALUE_TYPE_ARRAY) || isType(device, ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    }
};

// Instances are never marked current; isDefault marks only the default text.
Common::shared_ptr<Core::Capability> instance(const char* value, bool isDefault)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(false)));
}

} // namespace

WriteStorageReenumerate::WriteStorageReenumerate() : Core::DeviceOperation(7) {}

std::string WriteStorageReenumerate::nameImpl() const
{
    return OPERATION_WRITE_REENUMERATE;
}

Common::shared_ptr<Core::Filter> WriteStorageReenumerate::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteStorageReenumerateFilter());
}

Common::shared_ptr<Core::Capability> WriteStorageReenumerate::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> type(
        new CapabilityClass(ATTR_NAME_REENUMERATE_TYPE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_SINGLE,
                            ATTR_VALUE_ACTION_ABSOLUTE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    type->addChild(instance(ATTR_VALUE_REENUMERATE_TYPE_DEFAULT, true));
    // Logical and physical scopes are offered only on array controllers; other devices see just
    // the default instance.
    if (device && device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        type->addChild(instance(ATTR_VALUE_REENUMERATE_TYPE_LOGICAL, false));
        type->addChild(instance(ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL, false));
    }
    root->addChild(type);
    return root;
}

bool WriteStorageReenumerate::allSucceeded(const Core::OperationReturnList& results)
{
    for (const Core::OperationReturn& result : results) {
        if (!result.isSuccess()) {
            return false;
        }
    }
    return true;
}

bool WriteStorageReenumerate::reenumerateDevicesOfType(Core::DevicePtr controller, const std::string& type,
                                                       const std::string& operationName)
{
    // A controller without the named operation skips discovery but still re-enumerates the devices
    // already below it.
    if (controller->HasOperation(operationName)) {
        // A failed discovery returns at once, before any device of the type is re-enumerated.
        if (!controller->Perform(controller->GetOperation(operationName)).isSuccess()) {
            return false;
        }
    }
    bool answer = true;
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(type));
    Core::DeviceList found;
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    for (const Core::DevicePtr& device : found) {
        Core::Device::ReenumeratePredicate everything;
        // Reenumerate is evaluated before answer, so an earlier failure cannot short-circuit later
        // devices. Once any device fails, answer stays false.
        answer = allSucceeded(device->Reenumerate(everything)) && answer;
    }
    return answer;
}

Core::OperationReturn WriteStorageReenumerate::visit(Core::Device& device)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // Example: with no argument the default text is used. It matches neither logical nor physical,
    // so it takes the full re-enumeration branch.
    const std::string type = hasArgument(ATTR_NAME_REENUMERATE_TYPE) ? getArgumentString(ATTR_NAME_REENUMERATE_TYPE)
                                                                     : std::string(ATTR_VALUE_REENUMERATE_TYPE_DEFAULT);
    // A null shared self is reported as failure without enumerating anything.
    Core::DevicePtr controller = device.GetSharedSelf();
    bool ok = false;
    if (!controller) {
        ok = false;
    } else if (type == ATTR_VALUE_REENUMERATE_TYPE_LOGICAL) {
        LogicalReenumeratePredicate logical;
        ok = allSucceeded(controller->Reenumerate(logical));
    } else if (type == ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL) {
        // Both steps always run: each result is stored before the two are combined, so a failed
        // refresh does not stop the enclosure pass.
        const bool refreshed = allSucceeded(controller->Refresh());
        const bool enclosures = reenumerateDevicesOfType(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE,
                                                         OPERATION_DISCOVER_STORAGE_ENCLOSURES);
        ok = refreshed && enclosures;
    } else {
        Core::Device::ReenumeratePredicate everything;
        ok = allSucceeded(controller->Reenumerate(everything));
    }
    if (!ok) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    return result;
}

} // namespace Operations
