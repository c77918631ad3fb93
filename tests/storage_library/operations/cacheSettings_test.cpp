// The read-cache switches through OPERATION_WRITE_CACHE_SETTINGS on the root
// and on an array controller of the simulated machine, its filter and the
// capability that describes the current settings.
#include "maintenanceTree.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/operations/writeCacheSettings.h"
#include "storage_library/sysmod/readCache.h"

using namespace maintenance_test;

namespace {

using Arguments = std::vector<std::pair<std::string, Core::AttributeValue>>;

// Fixture on top of MaintenanceTree; these tests use its root, controller and drive devices and
// its Run and Commands helpers. The read-cache switch and default live in Core::SysMod, outside
// the fixture, so each test sets the values it relies on before acting.
class CacheSettingsTest : public MaintenanceTree {
protected:
    // Key under which SysMod keeps the controller's read-cache state. The explicit
    // ConcreteSCSIDevice:: qualification picks that base's getAddress. The reference dynamic_cast
    // throws std::bad_cast if controller is not an ArrayController.
    std::string ControllerAddress()
    {
        return dynamic_cast<Schema::ArrayController&>(*controller).ConcreteSCSIDevice::getAddress();
    }
    // One identify-controller read through the cache.
    void ReadIdentify()
    {
        // Cache state decides whether this identify reaches the simulated controller or is
        // answered from cache; the test at 106 shows it by counting commands sent to "ctrl0"
        // around two calls.
        SenseControllerCommand<IdentifyControllerTrait> identify;
        // A fatal assertion inside a void helper only returns from the helper, so the calling test
        // carries on after a failed read.
        ASSERT_TRUE(identify.execute(dynamic_cast<BMICDevice&>(*controller)));
    }
    // The current instance of each class, by class name, through the tree.
    static void CurrentValues(Core::Capability& node, std::map<std::string, std::string>& current,
                              std::vector<std::string>& classes, const std::string& className = "")
    {
        // Depth-first walk. A class node pushes its attribute name onto classes in visit order and
        // passes that name down. Any other node marked as the current value is stored under the
        // class name inherited from its parent. Example: class COMMAND_CACHE with a current
        // instance DISABLED gives current[COMMAND_CACHE] = DISABLED. A class met twice is listed
        // twice, and a later current instance of the same class overwrites the earlier one.
        for (auto it = node.instancesBegin(); it != node.instancesEnd(); ++it) {
            Core::Capability& child = **it;
            std::string name = className;
            if (child.getKind() == ATTR_NAME_CAPABILITY_CLASS) {
                name = child.getAttributeString(ATTR_NAME_ATTRIBUTE_NAME);
                classes.push_back(name);
            } else if (child.attributeEquals(ATTR_NAME_CURRENT_VALUE, ATTR_VALUE_CURRENT_VALUE_TRUE)) {
                // Keyed by className, the parent's class, not by name; an instance with no class
                // above it lands under the empty key.
                current[className] = child.getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE);
            }
            // Passes name, so instances below a class node see that class while its siblings keep
            // the outer one.
            CurrentValues(child, current, classes, name);
        }
    }
};

// Root-level writes: which arguments are required, and how the switch and the default end up for
// each mix of arguments.
TEST_F(CacheSettingsTest, RootSetsTheSwitchAndTheDefault)
{
    // onBefore and defaultBefore are the starting switch and default. status and missing are the
    // expected status and missing-argument name, with missing empty on success. on and byDefault
    // are the expected values afterwards.
    struct Case {
        const char* name;
        bool onBefore;
        bool defaultBefore;
        Arguments arguments;
        const char* status;
        const char* missing;
        bool on;
        bool byDefault;
    };
    // A rejected write leaves both settings as they were: rows 1 and 2 end at their starting
    // values. Disabling with no default argument also turns the default off. Disabling with a
    // default argument stores that default even though the switch goes off. A value that is not
    // the enabled constant turns the switch off and clears the default, like a plain disable.
    const Case cases[] = {
        {"enable without default", false, false, {{ATTR_NAME_COMMAND_CACHE, ATTR_VALUE_COMMAND_CACHE_ENABLED}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_DEVICE_CACHE_DEFAULT, false, false},
        {"no command cache argument", true, true, {{ATTR_NAME_DEVICE_CACHE_DEFAULT, ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_COMMAND_CACHE, true, true},
        {"enable with default", false, false,
         {{ATTR_NAME_COMMAND_CACHE, ATTR_VALUE_COMMAND_CACHE_ENABLED},
          {ATTR_NAME_DEVICE_CACHE_DEFAULT, ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED}},
         ATTR_VALUE_STATUS_SUCCESS, "", true, true},
        {"disable alone clears the default", true, true, {{ATTR_NAME_COMMAND_CACHE, ATTR_VALUE_COMMAND_CACHE_DISABLED}},
         ATTR_VALUE_STATUS_SUCCESS, "", false, false},
        {"disable with a default keeps it", true, false,
         {{ATTR_NAME_COMMAND_CACHE, ATTR_VALUE_COMMAND_CACHE_DISABLED},
          {ATTR_NAME_DEVICE_CACHE_DEFAULT, ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED}},
         ATTR_VALUE_STATUS_SUCCESS, "", false, true},
        {"unknown value counts as disabled", true, true, {{ATTR_NAME_COMMAND_CACHE, "attr_value_command_cache_enabled"}},
         ATTR_VALUE_STATUS_SUCCESS, "", false, false},
    };
    for (const Case& c : cases) {
        // Both globals are reset for every row, so a row never inherits the end state of the row
        // before it.
        Core::SysMod::SetReadCacheOn(c.onBefore);
        Core::SysMod::SetReadCacheDefault(c.defaultBefore);
        Operations::WriteCacheSettings operation;
        const Core::OperationReturn result = Run(operation, root, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.missing) << c.name;
        EXPECT_EQ(Core::SysMod::IsReadCacheOn(), c.on) << c.name;
        EXPECT_EQ(Core::SysMod::GetReadCacheDefault(), c.byDefault) << c.name;
    }
}

// Sending enabled while the switch is already on must not drop reads cached for the controller,
// yet the default argument still takes effect (true before, false after).
TEST_F(CacheSettingsTest, EnablingAgainKeepsWhatIsCached)
{
    Core::SysMod::SetReadCacheOn(true);
    Core::SysMod::SetReadCacheDefault(true);
    // The state has to exist before ReadIdentify, or the read would not be cached and the ASSERT
    // at 96 would stop the test.
    Core::SysMod::CreateReadCacheState(ControllerAddress());
    ReadIdentify();
    ASSERT_TRUE(Core::SysMod::HasCachedReads(ControllerAddress()));
    Operations::WriteCacheSettings operation;
    EXPECT_TRUE(Run(operation, root,
                    {{ATTR_NAME_COMMAND_CACHE, ATTR_VALUE_COMMAND_CACHE_ENABLED},
                     {ATTR_NAME_DEVICE_CACHE_DEFAULT, ATTR_VALUE_DEVICE_CACHE_DEFAULT_DISABLED}})
                    .isSuccess());
    EXPECT_TRUE(Core::SysMod::HasCachedReads(ControllerAddress()));
    EXPECT_FALSE(Core::SysMod::GetReadCacheDefault());
}

// Controller-level writes: DEVICE_CACHE is required, and CLEAR_DEVICE_CACHE alone is rejected with
// that argument named as missing.
TEST_F(CacheSettingsTest, ControllerEnablesDisablesAndClearsItsCache)
{
    Core::SysMod::SetReadCacheOn(true);
    // With the default off, the controller is only enabled by the explicit write at 116.
    Core::SysMod::SetReadCacheDefault(false);
    Core::SysMod::CreateReadCacheState(ControllerAddress());
    Operations::WriteCacheSettings operation;
    Core::OperationReturn result = Run(operation, controller, {{ATTR_NAME_CLEAR_DEVICE_CACHE, ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE}});
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), ATTR_NAME_DEVICE_CACHE);

    EXPECT_TRUE(Run(operation, controller, {{ATTR_NAME_DEVICE_CACHE, ATTR_VALUE_DEVICE_CACHE_ENABLED}}).isSuccess());
    EXPECT_TRUE(Core::SysMod::IsReadCacheEnabled(ControllerAddress()));
    ReadIdentify();
    // Command count for "ctrl0" after the first read. The second read must leave it unchanged.
    const size_t sent = Commands("ctrl0").size();
    ReadIdentify();
    EXPECT_EQ(Commands("ctrl0").size(), sent); // answered from the cache

    // Clear FALSE keeps the cached reads. Clear TRUE at 128 empties them but leaves the controller
    // enabled (132–133).
    EXPECT_TRUE(Run(operation, controller,
                    {{ATTR_NAME_DEVICE_CACHE, ATTR_VALUE_DEVICE_CACHE_ENABLED},
                     {ATTR_NAME_CLEAR_DEVICE_CACHE, ATTR_VALUE_CLEAR_DEVICE_CACHE_FALSE}})
                    .isSuccess());
    EXPECT_TRUE(Core::SysMod::HasCachedReads(ControllerAddress()));
    EXPECT_TRUE(Run(operation, controller,
                    {{ATTR_NAME_DEVICE_CACHE, ATTR_VALUE_DEVICE_CACHE_ENABLED},
                     {ATTR_NAME_CLEAR_DEVICE_CACHE, ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE}})
                    .isSuccess());
    EXPECT_FALSE(Core::SysMod::HasCachedReads(ControllerAddress()));
    EXPECT_TRUE(Core::SysMod::IsReadCacheEnabled(ControllerAddress()));

    // Refills the cache before disabling, so 141 shows that disabling drops cached reads even with
    // clear FALSE.
    ReadIdentify();
    EXPECT_TRUE(Run(operation, controller,
                    {{ATTR_NAME_DEVICE_CACHE, ATTR_VALUE_DEVICE_CACHE_DISABLED},
                     {ATTR_NAME_CLEAR_DEVICE_CACHE, ATTR_VALUE_CLEAR_DEVICE_CACHE_FALSE}})
                    .isSuccess());
    EXPECT_FALSE(Core::SysMod::IsReadCacheEnabled(ControllerAddress()));
    EXPECT_FALSE(Core::SysMod::HasCachedReads(ControllerAddress()));
}

TEST_F(CacheSettingsTest, FilterNeedsTheSwitchAStateAndNoActivation)
{
    Operations::WriteCacheSettings operation;
    // Captures operation by reference and runs the filter again on every call, so each verdict
    // reflects the SysMod and attribute changes made just before it.
    const auto verdict = [&](const Core::DevicePtr& device) { return operation.getFilter()->filter(device); };
    EXPECT_TRUE(verdict(root).isAvailable());
    EXPECT_EQ(verdict(drive).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
    // Nothing in this test turns the switch off, so this expectation needs the switch off when the
    // test starts.
    EXPECT_EQ(verdict(controller).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_CACHE_DISABLED);
    Core::SysMod::SetReadCacheOn(true);
    EXPECT_EQ(verdict(controller).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_DEVICE_NOT_YET_CACHED);
    Core::SysMod::CreateReadCacheState(ControllerAddress());
    EXPECT_TRUE(verdict(controller).isAvailable());
    // A pending activation blocks it; with the switch off that reason
    // replaces the activation's, whose comment stays.
    controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING));
    EXPECT_EQ(verdict(controller).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    Core::SysMod::SetReadCacheOn(false);
    const Core::FilterReturn both = verdict(controller);
    EXPECT_EQ(both.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_CACHE_DISABLED);
    EXPECT_FALSE(both.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT).empty());
}

// The root offers COMMAND_CACHE then DEVICE_CACHE_DEFAULT, both current as disabled in the
// starting state. A controller offers only DEVICE_CACHE until a read is cached, then adds
// CLEAR_DEVICE_CACHE.
TEST_F(CacheSettingsTest, CapabilityDescribesTheCurrentSettings)
{
    Operations::WriteCacheSettings operation;
    std::map<std::string, std::string> current;
    std::vector<std::string> classes;
    CurrentValues(*operation.capabilityImpl(root), current, classes);
    EXPECT_EQ(classes, (std::vector<std::string>{ATTR_NAME_COMMAND_CACHE, ATTR_NAME_DEVICE_CACHE_DEFAULT}));
    EXPECT_EQ(current[ATTR_NAME_COMMAND_CACHE], ATTR_VALUE_COMMAND_CACHE_DISABLED);
    EXPECT_EQ(current[ATTR_NAME_DEVICE_CACHE_DEFAULT], ATTR_VALUE_DEVICE_CACHE_DEFAULT_DISABLED);

    Core::SysMod::SetReadCacheOn(true);
    Core::SysMod::SetReadCacheDefault(true);
    Core::SysMod::CreateReadCacheState(ControllerAddress());
    current.clear();
    classes.clear();
    // With the switch and default on and a state created, DEVICE_CACHE reads as enabled before any
    // read is cached.
    CurrentValues(*operation.capabilityImpl(controller), current, classes);
    EXPECT_EQ(classes, std::vector<std::string>{ATTR_NAME_DEVICE_CACHE});
    EXPECT_EQ(current[ATTR_NAME_DEVICE_CACHE], ATTR_VALUE_DEVICE_CACHE_ENABLED);
    ReadIdentify();
    // current is not cleared before this walk, because only the class list is checked.
    classes.clear();
    CurrentValues(*operation.capabilityImpl(controller), current, classes);
    EXPECT_EQ(classes, (std::vector<std::string>{ATTR_NAME_DEVICE_CACHE, ATTR_NAME_CLEAR_DEVICE_CACHE}));
}

} // namespace
