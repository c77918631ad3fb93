// OPERATION_WRITE_BUS_RESCAN_TYPE: the switches each value sets, the refused
// values, and the capability's current instance.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/busRescanSwitches.h"
#include "storage_library/operations/writeBusRescanType.h"
#include "storage_library/schema/modRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The instances of the one class, marked current.
std::vector<bool> currentInstances()
{
    // Builds a fresh operation and reads its capability with an empty device pointer, then walks
    // two levels: the root's classes, then each class's instances. Each entry is true when that
    // instance carries ATTR_NAME_CURRENT_VALUE, in the capability's own instance order.
    Operations::WriteBusRescanType operation;
    Common::shared_ptr<Core::Capability> root = operation.capabilityImpl(Core::DevicePtr());
    std::vector<bool> current;
    for (auto cls = root->instancesBegin(); cls != root->instancesEnd(); ++cls) {
        for (auto it = (*cls)->instancesBegin(); it != (*cls)->instancesEnd(); ++it) {
            current.push_back((*it)->hasAttribute(ATTR_NAME_CURRENT_VALUE));
        }
    }
    return current;
}

// The cases share the process-wide switches and run in order, so a refused value must leave what
// the case before it set. The invalid and missing cases therefore expect allow true and discovery
// false, left by the discovery-disabled case.
TEST(WriteBusRescanType, ValuesSetTheSwitchesAndBadOnesKeepThem)
{
    struct Case {
        const char* value; // nullptr: no argument
        const char* status;
        bool allow;
        bool discovery;
    } const cases[] = {
        {ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED, ATTR_VALUE_STATUS_SUCCESS, true, false},
        {"ATTR_VALUE_BUS_RESCAN_TYPE_SOMETIMES", ATTR_VALUE_STATUS_ARGUMENT_INVALID, true, false},
        {nullptr, ATTR_VALUE_STATUS_ARGUMENT_MISSING, true, false},
        {ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED, ATTR_VALUE_STATUS_SUCCESS, false, false},
        {ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED, ATTR_VALUE_STATUS_SUCCESS, true, true},
    };
    Schema::ModRoot root;
    // Both switches are on before any case runs; the first case is the first to change them.
    EXPECT_TRUE(Operations::getAllowBusScans());
    EXPECT_TRUE(Operations::getAllowDiscoveryBusScans());
    for (const Case& c : cases) {
        Operations::WriteBusRescanType operation;
        if (c.value != nullptr) operation.addArgument(ATTR_NAME_BUS_RESCAN_TYPE, Core::AttributeValue(c.value));
        const Core::OperationReturn result = operation.visit(root);
        const std::string label = c.value != nullptr ? c.value : "none";
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << label;
        // Only refusals name the offending argument; a success carries no ATTR_NAME_ARGUMENT_NAME
        // check.
        if (std::string(c.status) != ATTR_VALUE_STATUS_SUCCESS) {
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), ATTR_NAME_BUS_RESCAN_TYPE) << label;
        }
        EXPECT_EQ(Operations::getAllowBusScans(), c.allow) << label;
        // The one current instance follows from the switches. After ALL_DISABLED, allow and
        // discovery are both false, which gives {true, false, false}.
        EXPECT_EQ(Operations::getAllowDiscoveryBusScans(), c.discovery) << label;
        // Instances: all disabled, all enabled, discovery disabled.
        EXPECT_EQ(currentInstances(), (std::vector<bool>{!c.allow && !c.discovery, c.allow && c.discovery,
                                                         c.allow && !c.discovery}))
            << label;
    }
}

} // namespace
