// Re-enumeration of an array controller on request: which discover and read
// operations each scope runs, how failures inside it come back, and when the
// operation is available.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/testTree.h"
#include "storage_library/operations/writeStorageReenumerate.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/storageEnclosure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;
using TestTree::ScriptedOperation;

// Names of the scripted read operations. They only need to differ from the discover names so that
// performed() can count each one separately.
const char* const kReadController = "OPERATION_TEST_READ_CONTROLLER";
const char* const kReadArray = "OPERATION_TEST_READ_ARRAY";
const char* const kReadLogicalDrive = "OPERATION_TEST_READ_LOGICAL_DRIVE";
const char* const kReadDrive = "OPERATION_TEST_READ_DRIVE";
const char* const kReadEnclosure = "OPERATION_TEST_READ_ENCLOSURE";

class WriteStorageReenumerateTest : public ::testing::Test {
protected:
    // The class operation lists belong to per-class registries rather than to a device. They are
    // cleared both before and after each test, so one test's scripted operations never reach
    // another.
    static void clearClassOperations()
    {
        DeviceOperationRegistry<Schema::ArrayController>::classOperations().clear();
        DeviceOperationRegistry<Schema::Array>::classOperations().clear();
        DeviceOperationRegistry<Schema::LogicalDrive>::classOperations().clear();
        DeviceOperationRegistry<Schema::PhysicalDrive>::classOperations().clear();
        DeviceOperationRegistry<Schema::StorageEnclosure>::classOperations().clear();
    }

    // SetUp registers four discover operations and five read operations across five device
    // classes, then builds one controller under a root.
    void SetUp() override
    {
        clearClassOperations();
        TestTree::resetTestClasses();
        TestTree::performLog().clear();
        // Each discover operation hands its device's children over again, as
        // discovery does on every pass.
        addOperation<Schema::ArrayController>(OPERATION_DISCOVER_ARRAYS, Core::DeviceOperation::KIND_DISCOVER,
                                              [](Core::Device& device) { device.AddDevice(newArray()); });
        // Each discover body adds a newly built child on every call; the child counts checked
        // later show whether the tree merges such repeats.
        addOperation<Schema::ArrayController>(OPERATION_DISCOVER_PHYSICAL_DRIVES,
                                              Core::DeviceOperation::KIND_DISCOVER,
                                              [](Core::Device& device) { device.AddDevice(newDrive()); });
        addOperation<Schema::ArrayController>(OPERATION_DISCOVER_STORAGE_ENCLOSURES,
                                              Core::DeviceOperation::KIND_DISCOVER,
                                              [](Core::Device& device) { device.AddDevice(newEnclosure()); });
        // The controller's read and the enclosure's read take a pointer to a fixture flag, so a
        // test can set controllerReadFails_ or enclosureReadFails_ after SetUp and change the
        // status those reads return from then on.
        addOperation<Schema::ArrayController>(kReadController, Core::DeviceOperation::KIND_READ, nullptr,
                                              &controllerReadFails_);
        addOperation<Schema::Array>(OPERATION_DISCOVER_LOGICAL_DRIVES, Core::DeviceOperation::KIND_DISCOVER,
                                    [](Core::Device& device) { device.AddDevice(newLogicalDrive()); });
        addOperation<Schema::Array>(kReadArray, Core::DeviceOperation::KIND_READ);
        addOperation<Schema::LogicalDrive>(kReadLogicalDrive, Core::DeviceOperation::KIND_READ);
        addOperation<Schema::PhysicalDrive>(kReadDrive, Core::DeviceOperation::KIND_READ);
        addOperation<Schema::StorageEnclosure>(kReadEnclosure, Core::DeviceOperation::KIND_READ, nullptr,
                                               &enclosureReadFails_);

        // The controller gets status OK because the operation's filter refuses a controller that
        // is not OK.
        root_ = DevicePtr(new Schema::ModRoot());
        controller_ = DevicePtr(new Schema::ArrayController("ctrl", 0, 32, 128, "PCI-5E"));
        controller_->setAttribute(AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
        root_->AddDevice(controller_);
        // A full Reenumerate with a default predicate runs every discover operation once and
        // builds the starting tree: an array holding a logical drive, a physical drive and an
        // enclosure. The log is then cleared, so each test counts only what its own run() causes.
        Core::Device::ReenumeratePredicate everything;
        controller_->Reenumerate(everything);
        TestTree::performLog().clear();
    }
    // The tree is released before the registries are cleared, and the test classes are reset after
    // that, undoing SetUp in reverse.
    void TearDown() override
    {
        controller_.reset();
        root_.reset();
        clearClassOperations();
        TestTree::resetTestClasses();
    }

    // Registers one ScriptedOperation for DeviceClass. The lambda copies body and the fails
    // pointer. A null body does nothing and a null fails always returns success; otherwise the
    // status follows *fails at the moment the operation runs. The pointer refers to a fixture
    // member, so it stays valid until TearDown clears the registries.
    template <class DeviceClass>
    void addOperation(const char* name, int kind, std::function<void(Core::Device&)> body = nullptr,
                      const bool* fails = nullptr)
    {
        DeviceOperationRegistry<DeviceClass>::classOperations().push_back(
            Common::shared_ptr<Core::DeviceOperation>(new ScriptedOperation(
                name, kind, 7, [body, fails](Core::Device& device, ScriptedOperation&) {
                    if (body) {
                        body(device);
                    }
                    return Core::OperationReturn(fails != nullptr && *fails ? ATTR_VALUE_STATUS_FAILURE
                                                                            : ATTR_VALUE_STATUS_SUCCESS);
                })));
    }

    // Every call builds a new device from the same constructor values, so each discovery pass
    // offers a device like the one already in the tree. The logical test's child count of three
    // depends on such repeats not adding a second copy.
    static DevicePtr newArray()
    {
        return DevicePtr(new Schema::Array(0, LogicalDriveMap(), PhysicalDriveMap(), PhysicalDriveMap(),
                                           PhysicalDriveMap(), PhysicalDriveMap(), PhysicalDriveMap(),
                                           Schema::Array::LogicalDriveList(), 0, 0));
    }
    static DevicePtr newLogicalDrive() { return DevicePtr(new Schema::LogicalDrive(0, "ld")); }
    static DevicePtr newDrive() { return DevicePtr(new Schema::PhysicalDrive("drive", 0, 0)); }
    static DevicePtr newEnclosure() { return DevicePtr(new Schema::StorageEnclosure(1, "SN1", "box1")); }

    // An empty type adds no argument at all, which differs from passing the DEFAULT value
    // explicitly. The operation visits the controller itself, not the root.
    Core::OperationReturn run(const std::string& type = "")
    {
        Operations::WriteStorageReenumerate operation;
        if (!type.empty()) {
            operation.addArgument(ATTR_NAME_REENUMERATE_TYPE, Core::AttributeValue(type));
        }
        return operation.visit(*controller_);
    }

    // A multiset keeps repeats, so a test can tell "ran once" from "ran at least once".
    static std::multiset<std::string> performed()
    {
        std::multiset<std::string> names;
        for (const TestTree::PerformRecord& record : TestTree::performLog()) {
            names.insert(record.operation);
        }
        return names;
    }

    DevicePtr root_;
    DevicePtr controller_;
    bool controllerReadFails_ = false;
    bool enclosureReadFails_ = false;
};

// The three inputs are no argument, the explicit DEFAULT value and a value the operation does not
// know. Each must succeed and cover the whole subtree.
TEST_F(WriteStorageReenumerateTest, DefaultAndUnknownTypesReenumerateTheWholeSubtree)
{
    for (const std::string type : {"", ATTR_VALUE_REENUMERATE_TYPE_DEFAULT, "ATTR_VALUE_REENUMERATE_TYPE_SOMETHING"}) {
        SCOPED_TRACE(type);
        TestTree::performLog().clear();
        EXPECT_TRUE(run(type).isSuccess());
        const std::multiset<std::string> names = performed();
        for (const char* name : {OPERATION_DISCOVER_ARRAYS, OPERATION_DISCOVER_PHYSICAL_DRIVES,
                                 OPERATION_DISCOVER_STORAGE_ENCLOSURES, OPERATION_DISCOVER_LOGICAL_DRIVES,
                                 kReadController, kReadArray, kReadLogicalDrive, kReadDrive, kReadEnclosure}) {
            // EXPECT_GE, because a full pass may run some reads more than once.
            EXPECT_GE(names.count(name), 1u) << name;
        }
    }
}

// The logical scope runs exactly one discovery of arrays and one of logical drives, and discovers
// nothing for drives or enclosures.
TEST_F(WriteStorageReenumerateTest, LogicalKeepsToArraysAndLogicalDrives)
{
    EXPECT_TRUE(run(ATTR_VALUE_REENUMERATE_TYPE_LOGICAL).isSuccess());
    const std::multiset<std::string> names = performed();
    EXPECT_EQ(names.count(OPERATION_DISCOVER_ARRAYS), 1u);
    EXPECT_EQ(names.count(OPERATION_DISCOVER_PHYSICAL_DRIVES), 0u);
    EXPECT_EQ(names.count(OPERATION_DISCOVER_STORAGE_ENCLOSURES), 0u);
    EXPECT_EQ(names.count(OPERATION_DISCOVER_LOGICAL_DRIVES), 1u);
    EXPECT_GE(names.count(kReadArray), 1u);
    EXPECT_GE(names.count(kReadLogicalDrive), 1u);
    // The controller's other children are read, but nothing is discovered
    // below them.
    EXPECT_EQ(names.count(kReadDrive), 1u);
    EXPECT_EQ(names.count(kReadEnclosure), 1u);
    // Drives and enclosures are left in the tree as they were.
    EXPECT_EQ(TestTree::childCount(controller_), 3u);
}

// The physical scope reads the controller and rediscovers enclosures exactly once. Unlike the
// logical scope, it leaves arrays and physical drives wholly alone: the physical drive is not even
// read.
TEST_F(WriteStorageReenumerateTest, PhysicalRefreshesTheControllerThenItsEnclosures)
{
    EXPECT_TRUE(run(ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL).isSuccess());
    const std::multiset<std::string> names = performed();
    EXPECT_GE(names.count(kReadController), 1u);
    EXPECT_EQ(names.count(OPERATION_DISCOVER_STORAGE_ENCLOSURES), 1u);
    EXPECT_GE(names.count(kReadEnclosure), 1u);
    EXPECT_EQ(names.count(OPERATION_DISCOVER_ARRAYS), 0u);
    EXPECT_EQ(names.count(OPERATION_DISCOVER_PHYSICAL_DRIVES), 0u);
    EXPECT_EQ(names.count(kReadDrive), 0u);
}

TEST_F(WriteStorageReenumerateTest, AFailureInsideIsAPlainFailureAndTheRestStillRuns)
{
    controllerReadFails_ = true;
    // The controller's read fails inside the physical scope.
    const Core::OperationReturn physical = run(ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL);
    // The status is plain FAILURE rather than a status specific to the failing step.
    EXPECT_EQ(physical.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    // A failing refresh still lets every enclosure be re-enumerated.
    EXPECT_GE(performed().count(kReadEnclosure), 1u);

    controllerReadFails_ = false;
    enclosureReadFails_ = true;
    // With the controller read fixed, a failing enclosure read makes a full run fail too.
    EXPECT_EQ(run().getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    enclosureReadFails_ = false;
    // Once both flags are cleared the logical scope succeeds again, so a result depends only on
    // the failures of its own run.
    EXPECT_TRUE(run(ATTR_VALUE_REENUMERATE_TYPE_LOGICAL).isSuccess());
}

TEST_F(WriteStorageReenumerateTest, HelpersAnswerOnTheirOwn)
{
    Core::OperationReturnList results;
    // An empty list counts as all succeeded; one FAILURE anywhere in the list flips the answer to
    // false.
    EXPECT_TRUE(Operations::WriteStorageReenumerate::allSucceeded(results));
    results.push_back(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_TRUE(Operations::WriteStorageReenumerate::allSucceeded(results));
    results.push_back(Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE));
    EXPECT_FALSE(Operations::WriteStorageReenumerate::allSucceeded(results));

    // Without the discover operation on the controller, the enclosures found
    // are re-enumerated all the same.
    DeviceOperationRegistry<Schema::ArrayController>::classOperations().clear();
    // Clearing the registry is not enough on its own; RebuildOperationLists makes the existing
    // controller drop the operations it already held.
    controller_->RebuildOperationLists();
    TestTree::performLog().clear();
    // With no discover operation on the controller, the helper still returns true. It
    // re-enumerates the one enclosure already in the tree, read exactly once.
    EXPECT_TRUE(Operations::WriteStorageReenumerate::reenumerateDevicesOfType(
        controller_, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_STORAGE_ENCLOSURES));
    EXPECT_EQ(performed().count(OPERATION_DISCOVER_STORAGE_ENCLOSURES), 0u);
    EXPECT_EQ(performed().count(kReadEnclosure), 1u);
}

TEST_F(WriteStorageReenumerateTest, OnlyAControllerThatReadsOkAndItsScopes)
{
    Operations::WriteStorageReenumerate operation;
    // Available because SetUp gave the controller status OK.
    EXPECT_TRUE(operation.getFilter()->filter(controller_).isAvailable());
    controller_->setAttribute(AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
    // Any other status is refused, and the refusal gives CONTROLLER_STATUS_NOT_OK as its reason.
    const Core::FilterReturn refused = operation.getFilter()->filter(controller_);
    EXPECT_FALSE(refused.isAvailable());
    EXPECT_EQ(refused.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK);

    // Every class of the description names ATTR_NAME_REENUMERATE_TYPE. Its instances must be
    // DEFAULT, LOGICAL and PHYSICAL in that order, and none carries a current value, since the
    // type is a choice made per call rather than a stored state.
    std::vector<std::string> instances;
    Common::shared_ptr<Core::Capability> capability = operation.capabilityImpl(controller_);
    for (auto type = capability->instancesBegin(); type != capability->instancesEnd(); ++type) {
        EXPECT_EQ((*type)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_REENUMERATE_TYPE);
        for (auto value = (*type)->instancesBegin(); value != (*type)->instancesEnd(); ++value) {
            instances.push_back((*value)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
            EXPECT_FALSE((*value)->hasAttribute(ATTR_NAME_CURRENT_VALUE));
        }
    }
    EXPECT_EQ(instances, (std::vector<std::string>{ATTR_VALUE_REENUMERATE_TYPE_DEFAULT,
                                                   ATTR_VALUE_REENUMERATE_TYPE_LOGICAL,
                                                   ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL}));
}

} // namespace
