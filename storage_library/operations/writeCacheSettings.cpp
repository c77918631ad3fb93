/*
 * Applies read-cache settings in two scopes. On the tree root it sets the command cache switch and
 * the default for controllers; on an array controller it sets that controller's own cache,
 * addressed by its transport address. The filter always admits the root. It admits an array
 * controller only when activation allows it, the command cache is on and the controller already
 * has cache state. The visit routes by device type to the two apply methods. The capability builds
 * the matching tree, with the default nested under the enabled command cache and the clear option
 * under an enabled controller cache.
 */
#include "storage_library/operations/writeCacheSettings.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/sysmod/readCache.h"

namespace Operations {

namespace {

// The transport address of an array controller, as its transports hold it;
// empty for any other device.
std::string controllerAddress(Core::Device& device)
{
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(&device);
    // The qualified call takes the address of the ConcreteSCSIDevice base, which is the key every
    // read-cache function here is given.
    return controller == nullptr ? std::string() : controller->ConcreteSCSIDevice::getAddress();
}

class WriteCacheSettingsFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        if (!device) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            return verdict;
        }
        // The root is always admitted, since its settings are how the command cache is switched
        // on.
        if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT)) {
            return verdict;
        }
        if (!device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            return verdict;
        }
        FilterOFAStatus activation(true);
        verdict = activation.filter(device);
        // The switch test runs after a refusal too; its reason then replaces
        // the activation's, whose comment stays.
        if (!Core::SysMod::IsReadCacheOn()) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_CACHE_DISABLED);
        }
        // Cache state per controller is checked only while the verdict still stands, so an earlier
        // refusal's reason is kept.
        if (verdict.isAvailable() && !Core::SysMod::HasReadCacheState(controllerAddress(*device))) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_DEVICE_NOT_YET_CACHED);
        }
        return verdict;
    }
};

Common::shared_ptr<Core::Capability> settingClass(const char* name)
{
    return capabilityClass(name, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
}

} // namespace

WriteCacheSettings::WriteCacheSettings() : Core::DeviceOperation(7) {}

std::string WriteCacheSettings::nameImpl() const
{
    return OPERATION_WRITE_CACHE_SETTINGS;
}

Common::shared_ptr<Core::Filter> WriteCacheSettings::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteCacheSettingsFilter());
}

Core::OperationReturn WriteCacheSettings::visit(Core::Device& device)
{
    if (device.attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT)) {
        return applyRootCacheSettings();
    }
    if (device.attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
        // Any argument status the apply step published is merged onto this success result.
        result.mergeAttributes(applyControllerCacheSettings(controllerAddress(device)));
        return result;
    }
    // Any other device type is a success with nothing changed; the filter keeps such devices out.
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

Core::OperationReturn WriteCacheSettings::applyRootCacheSettings()
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(ATTR_NAME_COMMAND_CACHE)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_COMMAND_CACHE, result);
        return result;
    }
    // Any value other than ENABLED turns the command cache off.
    const bool on = getArgumentString(ATTR_NAME_COMMAND_CACHE) == ATTR_VALUE_COMMAND_CACHE_ENABLED;
    const bool haveDefault = hasArgument(ATTR_NAME_DEVICE_CACHE_DEFAULT);
    // Turning the cache on needs a default for controllers. The return comes before
    // SetReadCacheOn, so a refused call changes nothing. Turning the cache off applies the default
    // only when one is given.
    if (on && !haveDefault) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_DEVICE_CACHE_DEFAULT, result);
        return result;
    }
    Core::SysMod::SetReadCacheOn(on);
    if (haveDefault) {
        Core::SysMod::SetReadCacheDefault(getArgumentString(ATTR_NAME_DEVICE_CACHE_DEFAULT) ==
                                          ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED);
    }
    return result;
}

Core::OperationReturn WriteCacheSettings::applyControllerCacheSettings(const std::string& address)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(ATTR_NAME_DEVICE_CACHE)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_DEVICE_CACHE, result);
        return result;
    }
    const bool enabled = getArgumentString(ATTR_NAME_DEVICE_CACHE) == ATTR_VALUE_DEVICE_CACHE_ENABLED;
    // The per-controller switch is stored before the clear test, so it changes even when no clear
    // is asked for.
    Core::SysMod::SetReadCacheEnabled(address, enabled);
    // Clearing is honoured only while the cache is enabled: ENABLED with clear TRUE invalidates
    // the cached reads, while DISABLED with clear TRUE sends no invalidation.
    if (enabled && hasArgument(ATTR_NAME_CLEAR_DEVICE_CACHE) &&
        getArgumentString(ATTR_NAME_CLEAR_DEVICE_CACHE) == ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE) {
        Core::SysMod::InvalidateReadCache(address);
    }
    return result;
}

Common::shared_ptr<Core::Capability> WriteCacheSettings::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    if (device && device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT)) {
        const bool on = Core::SysMod::IsReadCacheOn();
        const bool byDefault = Core::SysMod::GetReadCacheDefault();
        Common::shared_ptr<Core::Capability> command = settingClass(ATTR_NAME_COMMAND_CACHE);
        command->addChild(capabilityInstance(ATTR_VALUE_COMMAND_CACHE_DISABLED, false, !on));
        Common::shared_ptr<Core::Capability> enabled = capabilityInstance(ATTR_VALUE_COMMAND_CACHE_ENABLED, true, on);
        Common::shared_ptr<Core::Capability> defaults = settingClass(ATTR_NAME_DEVICE_CACHE_DEFAULT);
        defaults->addChild(capabilityInstance(ATTR_VALUE_DEVICE_CACHE_DEFAULT_DISABLED, false, !byDefault));
        defaults->addChild(capabilityInstance(ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED, true, byDefault));
        // The default class is a child of the ENABLED instance, matching applyRootCacheSettings,
        // which requires the default only when enabling.
        enabled->addChild(defaults);
        command->addChild(enabled);
        root->addChild(command);
        return root;
    }
    const std::string address = device ? controllerAddress(*device) : std::string();
    // A controller without cache state shows DISABLED as current, and so does a null device, whose
    // address is empty.
    const bool on = Core::SysMod::HasReadCacheState(address) && Core::SysMod::IsReadCacheEnabled(address);
    Common::shared_ptr<Core::Capability> cache = settingClass(ATTR_NAME_DEVICE_CACHE);
    cache->addChild(capabilityInstance(ATTR_VALUE_DEVICE_CACHE_DISABLED, false, !on));
    Common::shared_ptr<Core::Capability> enabled = capabilityInstance(ATTR_VALUE_DEVICE_CACHE_ENABLED, true, on);
    // The clear option appears only when the controller holds cached reads. FALSE is its default,
    // and neither instance is marked current.
    if (Core::SysMod::HasCachedReads(address)) {
        Common::shared_ptr<Core::Capability> clear = settingClass(ATTR_NAME_CLEAR_DEVICE_CACHE);
        clear->addChild(capabilityInstance(ATTR_VALUE_CLEAR_DEVICE_CACHE_FALSE, true, false));
        clear->addChild(capabilityInstance(ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE, false, false));
        enabled->addChild(clear);
    }
    cache->addChild(enabled);
    root->addChild(cache);
    return root;
}

} // namespace Operations
