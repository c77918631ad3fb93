// The allowed-controller list, the discovery test and the write operation
// with its argument description.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/allowedControllerList.h"
#include "storage_library/operations/writeAllowedControllerDiscovery.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/controllerIdentification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kA = "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72";
const char* const kB = "ATTR_VALUE_CONTROLLER_NAME_TARVIK_64";

TEST(AllowedControllerList, AddContainsClear)
{
    // The list starts empty.
    Operations::AllowedControllerList list(false);
    EXPECT_FALSE(list.contains(kA));
    list.add(kA);
    // Adding the same name twice is accepted, and one clear still removes it.
    list.add(kA);
    EXPECT_TRUE(list.contains(kA));
    // Names are matched with case, so the lower-case spelling is not in the list.
    EXPECT_FALSE(list.contains("attr_value_controller_name_tarvik_72"));
    list.clear();
    EXPECT_FALSE(list.contains(kA));
    list.add(kA);
    EXPECT_TRUE(list.contains(kA));
}

// Each call uses a new operation and root, but the list it writes outlives the call, so the checks
// after it see the last successful write.
Core::OperationReturn write(std::vector<Core::DeviceOperation::Argument> arguments)
{
    Operations::WriteAllowedControllerDiscovery op;
    for (const auto& a : arguments) op.addArgument(a);
    Schema::ModRoot root;
    return op.visit(root);
}

Core::DeviceOperation::Argument set(const char* name, const char* value)
{
    return Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_SET, Core::AttributePair(name, value));
}

TEST(WriteAllowedControllerDiscovery, MaskTypesAndNames)
{
    EXPECT_TRUE(IsControllerDiscoveryAllowed(kA)); // before any write

    // Mask type enabled with no names makes an empty allow-list, so no controller is allowed.
    EXPECT_TRUE(write({set(ATTR_NAME_MASK_TYPE, ATTR_VALUE_MASK_TYPE_ENABLED)}).isSuccess());
    EXPECT_FALSE(IsControllerDiscoveryAllowed(kA));

    // Mask type disabled with no names is an empty deny-list, so every controller is allowed
    // again.
    EXPECT_TRUE(write({set(ATTR_NAME_MASK_TYPE, ATTR_VALUE_MASK_TYPE_DISABLED)}).isSuccess());
    EXPECT_TRUE(IsControllerDiscoveryAllowed(kA));

    // Only the set arguments add names; the one with action value 4 does not, so "X" stays
    // disallowed.
    EXPECT_TRUE(write({set(ATTR_NAME_MASK_TYPE, ATTR_VALUE_MASK_TYPE_ENABLED), set(ATTR_NAME_CONTROLLER_NAME, kA),
                       set(ATTR_NAME_CONTROLLER_NAME, kB),
                       Core::DeviceOperation::Argument(static_cast<Core::DeviceOperation::EnAction>(4),
                                                       Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, "X"))})
                    .isSuccess());
    EXPECT_TRUE(IsControllerDiscoveryAllowed(kA));
    EXPECT_TRUE(IsControllerDiscoveryAllowed(kB));
    EXPECT_FALSE(IsControllerDiscoveryAllowed("X"));
    EXPECT_FALSE(IsControllerDiscoveryAllowed("ATTR_VALUE_CONTROLLER_NAME_ULMEK_700"));

    // Deny-list of one name.
    EXPECT_TRUE(write({set(ATTR_NAME_MASK_TYPE, ATTR_VALUE_MASK_TYPE_DISABLED), set(ATTR_NAME_CONTROLLER_NAME, kA)})
                    .isSuccess());
    EXPECT_FALSE(IsControllerDiscoveryAllowed(kA));
    EXPECT_TRUE(IsControllerDiscoveryAllowed(kB));
}

TEST(WriteAllowedControllerDiscovery, MissingOrMisspeltMaskTypeKeepsThePreviousList)
{
    ASSERT_TRUE(write({set(ATTR_NAME_MASK_TYPE, ATTR_VALUE_MASK_TYPE_ENABLED), set(ATTR_NAME_CONTROLLER_NAME, kA)})
                    .isSuccess());
    const Core::OperationReturn missing = write({set(ATTR_NAME_CONTROLLER_NAME, kB)});
    // Without a mask type the write fails as missing, and a near-miss spelling fails as invalid;
    // neither failure replaces the allow-list of kA.
    EXPECT_EQ(missing.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    const Core::OperationReturn misspelt = write({set(ATTR_NAME_MASK_TYPE, "ATTR_VALUE_MASK_TYPE_ENABLE")});
    EXPECT_EQ(misspelt.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_TRUE(IsControllerDiscoveryAllowed(kA));
    EXPECT_FALSE(IsControllerDiscoveryAllowed(kB));
}

// Names and marks of one argument class of the description.
struct Described {
    std::vector<std::string> values;
    std::vector<bool> current;
    std::vector<bool> isDefault;
};

Described describe(Core::Capability& cls)
{
    Described d;
    for (auto it = cls.instancesBegin(); it != cls.instancesEnd(); ++it) {
        d.values.push_back((*it)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
        d.current.push_back((*it)->hasAttribute(ATTR_NAME_CURRENT_VALUE));
        d.isDefault.push_back((*it)->hasAttribute(ATTR_NAME_DEFAULT_VALUE));
    }
    return d;
}

TEST(WriteAllowedControllerDiscovery, ArgumentDescriptionListsEveryKnownNameAndMarksTheList)
{
    ASSERT_TRUE(write({set(ATTR_NAME_MASK_TYPE, ATTR_VALUE_MASK_TYPE_ENABLED), set(ATTR_NAME_CONTROLLER_NAME, kA)})
                    .isSuccess());
    Operations::WriteAllowedControllerDiscovery op;
    // The description is built without a device, and after the write above it reflects the
    // allow-list holding kA.
    const auto root = op.capabilityImpl(Core::DevicePtr());
    std::vector<Core::Capability*> classes;
    for (auto it = root->instancesBegin(); it != root->instancesEnd(); ++it) classes.push_back(it->get());
    ASSERT_EQ(classes.size(), 2u);
    const Described mask = describe(*classes[0]);
    // The mask types come disabled first; enabled is marked current by the last write, and
    // disabled is the default.
    EXPECT_EQ(mask.values, (std::vector<std::string>{ATTR_VALUE_MASK_TYPE_DISABLED, ATTR_VALUE_MASK_TYPE_ENABLED}));
    EXPECT_EQ(mask.current, (std::vector<bool>{false, true}));
    EXPECT_EQ(mask.isDefault, (std::vector<bool>{true, false}));

    const Described names = describe(*classes[1]);
    // The name class holds 250 entries; only kA within the first 124 is marked current, and no
    // name is marked default.
    ASSERT_EQ(names.values.size(), 124u + 126u);
    for (size_t i = 0; i < names.values.size(); ++i) {
        EXPECT_EQ(names.current[i], i < 124 && names.values[i] == kA) << i;
        EXPECT_FALSE(names.isDefault[i]);
    }
}

} // namespace
