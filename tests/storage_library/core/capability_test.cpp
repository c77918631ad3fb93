/*
 * Checks the Capability tree: what each constructor fixes, that addChild appends children
 * untouched, that addCapability renames an instance placed under a class to the class's argument
 * name and swaps out an earlier instance of equal value, that every other pairing simply appends,
 * and that removeCapability goes by object identity. The helpers build class and instance nodes
 * and read one attribute from each child in iteration order, so the expected vectors also pin down
 * child order.
 */
#include "storage_library/core/capability.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::Capability;

// Every class built here has the same instance type, cardinality, action and range, so tests
// differ only in the argument name; it is returned as a base Capability pointer so tests use only
// the base interface.
Common::shared_ptr<Capability> makeClass(const char* argument)
{
    return Common::shared_ptr<Capability>(new CapabilityClass(argument, ATTR_VALUE_INSTANCE_TYPE_STRING,
                                                              ATTR_VALUE_CARDINALITY_SINGLE, ATTR_VALUE_ACTION_ABSOLUTE,
                                                              ATTR_VALUE_INSTANCE_RANGE_CLOSED));
}

// Both marks default to off, which the constructor test shows leaves both mark attributes absent
// rather than false.
Common::shared_ptr<Capability> makeInstance(const char* value, bool isDefault = false, bool isCurrent = false)
{
    return Common::shared_ptr<Capability>(
        new CapabilityInstance(value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(isCurrent)));
}

// A child without the named attribute still yields an entry; in OtherPairingsAppend the class
// child yields an empty string under the instance attribute name.
std::vector<std::string> childValues(Capability& parent, const std::string& name)
{
    std::vector<std::string> values;
    for (Capability::CapabilityIterator it = parent.instancesBegin(); it != parent.instancesEnd(); ++it) {
        values.push_back((*it)->getAttributeString(name));
    }
    return values;
}

TEST(Capability, ConstructorsFixKindAndAttributes)
{
    Capability root;
    EXPECT_EQ(root.getKind(), ATTR_NAME_CAPABILITY);
    EXPECT_EQ(root.attributeCount(), 0u);
    // A fresh root has no attributes and no children, so its begin and end iterators meet.
    EXPECT_EQ(root.instancesBegin(), root.instancesEnd());

    Common::shared_ptr<Capability> klass = makeClass(ATTR_NAME_BUFFER_SIZE);
    EXPECT_EQ(klass->getKind(), ATTR_NAME_CAPABILITY_CLASS);
    EXPECT_EQ(klass->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_BUFFER_SIZE);
    EXPECT_EQ(klass->getAttributeString(ATTR_NAME_INSTANCE_TYPE), ATTR_VALUE_INSTANCE_TYPE_STRING);
    EXPECT_EQ(klass->getAttributeString(ATTR_NAME_CARDINALITY), ATTR_VALUE_CARDINALITY_SINGLE);
    EXPECT_EQ(klass->getAttributeString(ATTR_NAME_ACTION), ATTR_VALUE_ACTION_ABSOLUTE);
    EXPECT_EQ(klass->getAttributeString(ATTR_NAME_INSTANCE_RANGE), ATTR_VALUE_INSTANCE_RANGE_CLOSED);

    Common::shared_ptr<Capability> plain = makeInstance("v");
    EXPECT_EQ(plain->getKind(), ATTR_NAME_CAPABILITY_INSTANCE);
    EXPECT_EQ(plain->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE), "v");
    EXPECT_FALSE(plain->hasAttribute(ATTR_NAME_CURRENT_VALUE));
    EXPECT_FALSE(plain->hasAttribute(ATTR_NAME_DEFAULT_VALUE));
    Common::shared_ptr<Capability> both = makeInstance("w", true, true);
    EXPECT_TRUE(both->isAttributeTrue(ATTR_NAME_CURRENT_VALUE));
    EXPECT_TRUE(both->isAttributeTrue(ATTR_NAME_DEFAULT_VALUE));
    // The value-only constructor behaves like passing both marks as false.
    CapabilityInstance unmarked("u");
    EXPECT_FALSE(unmarked.hasAttribute(ATTR_NAME_CURRENT_VALUE));
    EXPECT_FALSE(unmarked.hasAttribute(ATTR_NAME_DEFAULT_VALUE));
}

// Each mark sets its own attribute only.
TEST(Capability, DefaultAndCurrentMarksAreIndependent)
{
    const CapabilityInstance onlyDefault("d", CapabilityInstance::Default(true), CapabilityInstance::Current(false));
    EXPECT_TRUE(onlyDefault.isAttributeTrue(ATTR_NAME_DEFAULT_VALUE));
    EXPECT_FALSE(onlyDefault.hasAttribute(ATTR_NAME_CURRENT_VALUE));
    const CapabilityInstance onlyCurrent("c", CapabilityInstance::Default(false), CapabilityInstance::Current(true));
    EXPECT_TRUE(onlyCurrent.isAttributeTrue(ATTR_NAME_CURRENT_VALUE));
    EXPECT_FALSE(onlyCurrent.hasAttribute(ATTR_NAME_DEFAULT_VALUE));
}

// addChild neither renames nor replaces, even below a class; one child may
// hang under two parents.
TEST(Capability, AddChildAppendsAsItIs)
{
    Common::shared_ptr<Capability> klass = makeClass("ATTR_NAME_MODE");
    Common::shared_ptr<Capability> shared = makeInstance("a");
    // The same instance object goes in here and again under root below; a second instance of equal
    // value follows and is kept.
    klass->addChild(shared);
    klass->addChild(makeInstance("a"));
    EXPECT_EQ(childValues(*klass, ATTR_NAME_CAPABILITY_INSTANCE), (std::vector<std::string>{"a", "a"}));
    // The child keeps its value under ATTR_NAME_CAPABILITY_INSTANCE and gains no attribute named
    // after the class.
    EXPECT_FALSE(shared->hasAttribute("ATTR_NAME_MODE"));
    Capability root;
    root.addChild(shared);
    // Three owners: the local pointer, the class's child list and root's child list, so addChild
    // stores the pointer itself rather than a copy.
    EXPECT_EQ(shared.use_count(), 3);
}

TEST(Capability, InstancesTakeTheArgumentNameAndReplaceEqualValues)
{
    Common::shared_ptr<Capability> klass = makeClass("ATTR_NAME_MODE");
    klass->addCapability(makeInstance("a"));
    klass->addCapability(makeInstance("b", true));
    klass->addCapability(makeInstance("a", false, true));
    // Trace: "a" is renamed to ATTR_NAME_MODE and added, "b" is appended, then the second "a"
    // removes the first and is appended at the end, giving b, a.
    EXPECT_EQ(childValues(*klass, "ATTR_NAME_MODE"), (std::vector<std::string>{"b", "a"}));
    // Stepping back from end reaches the replacing child: its value moved to the argument name, so
    // the instance attribute is gone, and its current mark survived.
    Common::shared_ptr<Capability> last = *--klass->instancesEnd();
    EXPECT_FALSE(last->hasAttribute(ATTR_NAME_CAPABILITY_INSTANCE));
    EXPECT_TRUE(last->isAttributeTrue(ATTR_NAME_CURRENT_VALUE));
}

TEST(Capability, InstanceOfAClassWithoutArgumentNameUsesTheEmptyName)
{
    Common::shared_ptr<Capability> bare = makeClass("x");
    bare->removeAttribute(ATTR_NAME_ATTRIBUTE_NAME);
    bare->addCapability(makeInstance("v"));
    // With the argument name removed, the instance's value lands under the empty name.
    EXPECT_EQ(childValues(*bare, ""), (std::vector<std::string>{"v"}));
}

TEST(Capability, OtherPairingsAppend)
{
    Capability root;
    root.addCapability(makeClass("ATTR_NAME_A"));
    // Below a plain root neither renaming nor replacing happens: the class and both equal "v"
    // instances are all appended.
    root.addCapability(makeInstance("v"));
    root.addCapability(makeInstance("v"));
    EXPECT_EQ(childValues(root, ATTR_NAME_CAPABILITY_INSTANCE), (std::vector<std::string>{"", "v", "v"}));
}

TEST(Capability, RemoveTakesOutThatVeryChild)
{
    Capability root;
    Common::shared_ptr<Capability> first = makeClass("ATTR_NAME_A");
    Common::shared_ptr<Capability> second = makeClass("ATTR_NAME_A");
    root.addCapability(first);
    root.addCapability(second);
    // A freshly built class with the same argument is a different object, so nothing is removed.
    root.removeCapability(makeClass("ATTR_NAME_A"));
    EXPECT_EQ(childValues(root, ATTR_NAME_ATTRIBUTE_NAME).size(), 2u);
    root.removeCapability(second);
    EXPECT_EQ(childValues(root, ATTR_NAME_ATTRIBUTE_NAME).size(), 1u);
    EXPECT_EQ(root.instancesBegin()->get(), first.get());
    // Count 1 means only the local pointer remains, so removal dropped root's reference.
    EXPECT_EQ(second.use_count(), 1);
}

} // namespace
