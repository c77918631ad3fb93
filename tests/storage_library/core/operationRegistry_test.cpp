/*
 * Tests OperationRegistry, the process-wide tables that link device type names to their class
 * operation lists, and type/operation name pairs to creators. registerType puts a type's list into
 * the directory. addCreator and addRow record a pair, keep the first creator for each operation
 * name in a shared pool, and, when enabled, add a new operation object to the type's list;
 * enableOperation does the same later for a recorded pair. The RegistryTest classes are only
 * declared, each serving as a separate template argument that gives DeviceOperationRegistry its
 * own class list.
 */
#include "storage_library/core/operationRegistry.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace RegistryTest {
class DeviceA;
class DeviceB;
class DeviceC;
class DeviceD;
class DeviceE;
} // namespace RegistryTest

namespace {

using Core::DeviceOperation;
using Core::OperationRegistry;

// Minimal operations whose only differences are their names and kinds, so the lists can be checked
// by name.
class OperationA : public DeviceOperation {
public:
    OperationA() : DeviceOperation(7) {}
    std::string nameImpl() const override { return "OPERATION_TEST_REGISTRY_A"; }
    int kindImpl() const override { return KIND_READ; }
};

class OperationB : public DeviceOperation {
public:
    OperationB() : DeviceOperation(7) {}
    std::string nameImpl() const override { return "OPERATION_TEST_REGISTRY_B"; }
    int kindImpl() const override { return KIND_WRITE; }
};

class OperationC : public DeviceOperation {
public:
    OperationC() : DeviceOperation(7) {}
    std::string nameImpl() const override { return "OPERATION_TEST_REGISTRY_C"; }
    int kindImpl() const override { return KIND_READ; }
};

// Running totals for the whole process; the rows test expects them to start at 0, so only it may
// call the counting helpers.
int creatorsMade = 0;
int operationsMade = 0;

Common::shared_ptr<DeviceOperationCreatorBase> countedCreator()
{
    ++creatorsMade;
    // Always makes a creator for OperationC, whatever name the row gives.
    return Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<OperationC>());
}

Common::shared_ptr<DeviceOperation> countedOperation()
{
    ++operationsMade;
    return Common::shared_ptr<DeviceOperation>(new OperationC());
}

template <class Op>
Common::shared_ptr<DeviceOperationCreatorBase> creator()
{
    return Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<Op>());
}

std::vector<std::string> listNames(Core::OperationList& list)
{
    std::vector<std::string> names;
    for (Core::OperationIterator it = list.begin(); it != list.end(); ++it) {
        names.push_back((*it)->getName());
    }
    return names;
}

// Counts rows of the pair table that match both names by strcmp. A result of 1 shows a pair was
// recorded once, however often it was added.
std::size_t pairsOf(const char* type, const char* operation)
{
    std::size_t count = 0;
    for (uint32_t i = 0; i < OperationRegistry::pairCount; ++i) {
        if (std::strcmp(OperationRegistry::pairTable[i].typeName, type) == 0 &&
            std::strcmp(OperationRegistry::pairTable[i].operationName, operation) == 0) {
            ++count;
        }
    }
    return count;
}

std::size_t poolEntries(const std::string& name)
{
    std::size_t count = 0;
    for (OperationRegistry::CreatorList::iterator it = OperationRegistry::creatorPool.begin();
         it != OperationRegistry::creatorPool.end(); ++it) {
        // Makes an operation from each pooled creator just to read its name, so every call creates
        // objects.
        count += (*it)->create()->getName() == name ? 1 : 0;
    }
    return count;
}

TEST(OperationRegistryDeathTest, StartsEmpty)
{
    // Runs in a new process, so registrations made by other tests in this binary cannot hide a
    // table that fails to start empty.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool empty = OperationRegistry::typeCount == 0 && OperationRegistry::pairCount == 0 &&
                               OperationRegistry::findType(ATTR_VALUE_TYPE_MOD_ROOT) == -1 &&
                               OperationRegistry::creatorPool.empty() && !OperationRegistry::operationsRegistered;
            std::exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OperationRegistry, RegistersPairsOnceAndEnablesOnlyRegisteredPairs)
{
    Core::OperationList& listA = DeviceOperationRegistry<RegistryTest::DeviceA>::classOperations();
    Core::OperationList& listB = DeviceOperationRegistry<RegistryTest::DeviceB>::classOperations();
    Core::OperationList& listC = DeviceOperationRegistry<RegistryTest::DeviceC>::classOperations();
    EXPECT_EQ(OperationRegistry::findType("TEST_TYPE_REGISTRY_A"), -1);
    OperationRegistry::registerType("TEST_TYPE_REGISTRY_A", &listA);
    OperationRegistry::registerType("TEST_TYPE_REGISTRY_B", &listB);
    OperationRegistry::registerType("TEST_TYPE_REGISTRY_C", &listC);
    const int a = OperationRegistry::findType("TEST_TYPE_REGISTRY_A");
    ASSERT_GE(a, 0);
    // Types are numbered in the order they are registered: B comes right after A.
    EXPECT_EQ(OperationRegistry::findType("TEST_TYPE_REGISTRY_B"), a + 1);
    const uint32_t types = OperationRegistry::typeCount;
    // Registering A again with another list changes nothing; the first list stays.
    OperationRegistry::registerType("TEST_TYPE_REGISTRY_A", &listB);
    EXPECT_EQ(OperationRegistry::typeCount, types);
    EXPECT_EQ(OperationRegistry::typeDirectory[a].operations, &listA);

    // Registered, not enabled; a second registration of the pair has no
    // effect even when enabled.
    OperationRegistry::addCreator("TEST_TYPE_REGISTRY_A", creator<OperationA>(), false);
    OperationRegistry::addCreator("TEST_TYPE_REGISTRY_A", creator<OperationA>(), true);
    // Two addCreator calls for the same pair leave one row, an empty list and one pooled creator.
    EXPECT_EQ(pairsOf("TEST_TYPE_REGISTRY_A", "OPERATION_TEST_REGISTRY_A"), 1u);
    EXPECT_TRUE(listA.empty());
    EXPECT_EQ(poolEntries("OPERATION_TEST_REGISTRY_A"), 1u);

    // Enabled at registration for B: one creator, one object per list.
    OperationRegistry::addCreator("TEST_TYPE_REGISTRY_B", creator<OperationA>(), true);
    EXPECT_EQ(listNames(listB), (std::vector<std::string>{"OPERATION_TEST_REGISTRY_A"}));
    OperationRegistry::enableOperation("TEST_TYPE_REGISTRY_A", "OPERATION_TEST_REGISTRY_A");
    EXPECT_EQ(listNames(listA), (std::vector<std::string>{"OPERATION_TEST_REGISTRY_A"}));
    // One pooled creator makes a separate object for each list.
    EXPECT_NE(listA.front().get(), listB.front().get());
    EXPECT_EQ(poolEntries("OPERATION_TEST_REGISTRY_A"), 1u);

    // Enabling again adds nothing.
    OperationRegistry::enableOperation("TEST_TYPE_REGISTRY_A", "OPERATION_TEST_REGISTRY_A");
    OperationRegistry::enableOperation("TEST_TYPE_REGISTRY_B", "OPERATION_TEST_REGISTRY_A");
    EXPECT_EQ(listA.size(), 1u);
    EXPECT_EQ(listB.size(), 1u);

    // A pair never registered cannot be enabled, although the pool knows it.
    OperationRegistry::enableOperation("TEST_TYPE_REGISTRY_C", "OPERATION_TEST_REGISTRY_A");
    EXPECT_TRUE(listC.empty());
    // An unknown type or an unknown operation name is ignored.
    OperationRegistry::enableOperation("TEST_TYPE_UNKNOWN", "OPERATION_TEST_REGISTRY_A");
    OperationRegistry::enableOperation("TEST_TYPE_REGISTRY_A", "OPERATION_UNKNOWN");
    EXPECT_EQ(listA.size(), 1u);

    // A pair of a type that is not in the directory is recorded, nothing else.
    OperationRegistry::addCreator("TEST_TYPE_UNLISTED", creator<OperationB>(), true);
    EXPECT_EQ(pairsOf("TEST_TYPE_UNLISTED", "OPERATION_TEST_REGISTRY_B"), 1u);
    EXPECT_EQ(OperationRegistry::findType("TEST_TYPE_UNLISTED"), -1);
    OperationRegistry::enableOperation("TEST_TYPE_UNLISTED", "OPERATION_TEST_REGISTRY_B");
    // The pool still gains a creator for the unlisted type's operation, once.
    EXPECT_EQ(poolEntries("OPERATION_TEST_REGISTRY_B"), 1u);

    // Names longer than the tables hold are refused.
    const std::string longName(120, 'N');
    // 120 characters: findType then gives -1 and recordTypeOperation returns false.
    OperationRegistry::registerType(longName.c_str(), &listC);
    EXPECT_EQ(OperationRegistry::findType(longName.c_str()), -1);
    EXPECT_FALSE(OperationRegistry::recordTypeOperation(longName.c_str(), "OPERATION_TEST_REGISTRY_A"));
}

// Rows of one operation for several types: the pool keeps the first row's
// creator, later rows make none, and each enabled row makes its operation.
TEST(OperationRegistry, RowsMakeACreatorOnlyForThePool)
{
    Core::OperationList& listD = DeviceOperationRegistry<RegistryTest::DeviceD>::classOperations();
    Core::OperationList& listE = DeviceOperationRegistry<RegistryTest::DeviceE>::classOperations();
    OperationRegistry::registerType("TEST_TYPE_REGISTRY_D", &listD);
    OperationRegistry::registerType("TEST_TYPE_REGISTRY_E", &listE);
    const std::string name = "OPERATION_TEST_REGISTRY_C";
    struct Row {
        const char* type;
        bool enabled;
        int creators;
        int operations;
        std::size_t inD;
        std::size_t inE;
    };
    // The expected counts are running totals. Row 1 makes the pool's only creator but no
    // operation. Row 2 reuses it, so creators stay 1, and makes one operation for E. Row 3 repeats
    // the pair and changes nothing. Row 4 is enabled, but its type has no list, so no operation is
    // made and the totals stay 1 and 1.
    const Row rows[] = {
        {"TEST_TYPE_REGISTRY_D", false, 1, 0, 0, 0}, // pooled, not enabled
        {"TEST_TYPE_REGISTRY_E", true, 1, 1, 0, 1},  // pooled already, enabled
        {"TEST_TYPE_REGISTRY_E", true, 1, 1, 0, 1},  // the pair again: nothing
        {"TEST_TYPE_UNLISTED_C", true, 1, 1, 0, 1},  // no class list to fill
    };
    for (const Row& row : rows) {
        // addRow takes factory functions for the creator and for the operation, which is how the
        // counters see every object made.
        OperationRegistry::addRow(row.type, name, &countedCreator, &countedOperation, row.enabled);
        EXPECT_EQ(creatorsMade, row.creators) << row.type;
        EXPECT_EQ(operationsMade, row.operations) << row.type;
        EXPECT_EQ(listD.size(), row.inD) << row.type;
        EXPECT_EQ(listE.size(), row.inE) << row.type;
    }
    EXPECT_EQ(pairsOf("TEST_TYPE_REGISTRY_E", "OPERATION_TEST_REGISTRY_C"), 1u);
    EXPECT_EQ(pairsOf("TEST_TYPE_UNLISTED_C", "OPERATION_TEST_REGISTRY_C"), 1u);
    EXPECT_EQ(poolEntries(name), 1u);
    // The pooled creator serves a later enable call.
    OperationRegistry::enableOperation("TEST_TYPE_REGISTRY_D", "OPERATION_TEST_REGISTRY_C");
    EXPECT_EQ(listNames(listD), (std::vector<std::string>{name}));
    EXPECT_EQ(listNames(listE), (std::vector<std::string>{name}));
}

} // namespace
