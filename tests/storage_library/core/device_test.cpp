/*
 * Exercises the composite device tree built from the TestTree helpers: a root "TR", controllers
 * "C<slot>" and drives "D<bay>". A child's unique id is its parent's id joined with ":", as in
 * "TR:C1:D2". The tests cover linking children, including the parent pointer, the shared mutex,
 * merging equal devices, removing and replacing subtrees, and ids that follow later changes above
 * a device. They also cover `Perform`, which dispatches a visitor operation to a device class,
 * fills in the result, clears the arguments and writes a trace. Associations, copying and cloning
 * are checked too. The fixture resets the TestTree classes before and after each test, so no test
 * sees another's state.
 */
#include "storage_library/common/trace.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/core/library.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;
using TestTree::childAt;
using TestTree::childCount;
using TestTree::TestController;
using TestTree::TestDrive;
using TestTree::TestRoot;

class DeviceTree : public ::testing::Test {
protected:
    void SetUp() override { TestTree::resetTestClasses(); }
    void TearDown() override { TestTree::resetTestClasses(); }
};

TEST_F(DeviceTree, AddingSetsParentUniqueIdAndSharedMutex)
{
    DevicePtr root(new TestRoot());
    DevicePtr controller(new TestController(3));
    // Before it is added, the controller has a mutex of its own; once linked it uses the root's.
    EXPECT_NE(controller->GetMutex().get(), root->GetMutex().get());
    EXPECT_TRUE(root->AddDevice(controller));
    EXPECT_TRUE(controller->HasParent());
    EXPECT_EQ(controller->GetParent().get(), root.get());
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C3");
    EXPECT_EQ(controller->GetMutex().get(), root->GetMutex().get());
    // For a linked child, GetSharedSelf answers the very object the caller's pointer owns.
    EXPECT_EQ(controller->GetSharedSelf().get(), controller.get());

    DevicePtr drive(new TestDrive(1));
    // With sharing turned off, the drive keeps its own mutex even after being added.
    drive->SetShareMutex(false);
    drive->SetDeleted(true);
    controller->AddDevice(drive);
    EXPECT_NE(drive->GetMutex().get(), root->GetMutex().get());
    // Adding a device marked deleted makes it present again.
    EXPECT_TRUE(drive->IsPresent());
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C3:D1");
    EXPECT_FALSE(root->HasParent());
    // A null device is not added.
    EXPECT_FALSE(root->AddDevice(DevicePtr()));
}

TEST_F(DeviceTree, AddingAnEqualDeviceMergesIntoTheExistingChild)
{
    DevicePtr root(new TestRoot());
    DevicePtr first(new TestController(1));
    first->setAttribute(AttributePair("ATTR_NAME_MODEL", "old"));
    first->setAttribute(AttributePair("ATTR_NAME_KEPT", "kept"));
    root->AddDevice(first);
    first->SetDeleted(true);

    DevicePtr again(new TestController(1));
    again->setAttribute(AttributePair("ATTR_NAME_MODEL", "new"));
    // AddDevice returns false when an equal child exists, and the listed child is kept rather than
    // replaced.
    EXPECT_FALSE(root->AddDevice(again));
    EXPECT_EQ(childCount(root), 1u);
    EXPECT_EQ(childAt(root, 0).get(), first.get());
    EXPECT_TRUE(first->IsPresent());
    // The merge overwrites the attributes the newcomer sets, keeps the others, revives the child
    // and calls its update once.
    EXPECT_EQ(first->getAttributeString("ATTR_NAME_MODEL"), "new");
    EXPECT_EQ(first->getAttributeString("ATTR_NAME_KEPT"), "kept");
    EXPECT_EQ(first->getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C1");
    EXPECT_EQ(static_cast<TestController&>(*first).updates(), 1);
    EXPECT_FALSE(again->HasParent());
    // HasChild matches by equality, so the unlinked newcomer still counts as a child.
    EXPECT_TRUE(root->HasChild(again));
    EXPECT_FALSE(root->HasChild(DevicePtr(new TestController(2))));
}

TEST_F(DeviceTree, RemovingTakesOutTheWholeSubtree)
{
    // One entry per controller as {slot, {bays}}: C1 with D1 and D2, C2 with D3.
    DevicePtr root = TestTree::buildTree({{1, {1, 2}}, {2, {3}}});
    DevicePtr controller = childAt(root, 0);
    DevicePtr drive = childAt(controller, 0);
    DevicePtr grandchild(new TestDrive(9));
    drive->AddDevice(grandchild);
    DevicePtr greatGrandchild(new TestDrive(10));
    grandchild->AddDevice(greatGrandchild);

    // The returned iterator points at the child that followed the removed one, here C2, which is
    // now first.
    Core::DeviceIterator next = root->RemoveDevice(controller);
    EXPECT_EQ(next->get(), childAt(root, 0).get());
    EXPECT_EQ(childCount(root), 1u);
    EXPECT_FALSE(controller->HasParent());
    EXPECT_FALSE(controller->IsDeleted()); // the caller marks the removed child itself
    // Every descendant below the removed child is marked deleted, unlinked from its parent and has
    // its child list emptied.
    EXPECT_TRUE(drive->IsDeleted());
    EXPECT_TRUE(grandchild->IsDeleted());
    EXPECT_TRUE(greatGrandchild->IsDeleted());
    EXPECT_FALSE(drive->HasParent());
    EXPECT_FALSE(greatGrandchild->HasParent());
    EXPECT_EQ(childCount(controller), 0u);
    EXPECT_EQ(childCount(drive), 0u);
}

// A replacement takes the child's place in the list, with the parent and the
// ids an added device gets; the children after it keep theirs, and the id
// lookups of the tree find the replacement, not the replaced subtree.
TEST_F(DeviceTree, ReplacingPutsTheDeviceInTheChildsPlace)
{
    // Three controllers, each with one drive.
    DevicePtr root = TestTree::buildTree({{1, {1}}, {2, {2}}, {3, {3}}});
    DevicePtr replaced = childAt(root, 1);
    DevicePtr replacedDrive = childAt(replaced, 0);
    DevicePtr after = childAt(root, 2);
    DevicePtr afterDrive = childAt(after, 0);
    EXPECT_EQ(Core::DeviceFinder::findFirstByUniqueId(root, "TR:C2:D2").get(), replacedDrive.get());

    DevicePtr replacement(new TestController(7));
    EXPECT_TRUE(root->ReplaceDevice(replaced, replacement));
    ASSERT_EQ(childCount(root), 3u);
    EXPECT_EQ(childAt(root, 1).get(), replacement.get());
    EXPECT_EQ(childAt(root, 2).get(), after.get());
    EXPECT_EQ(replacement->GetParent().get(), root.get());
    // The replacement gets the root-prefixed id an added device would get.
    EXPECT_EQ(replacement->getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C7");
    EXPECT_FALSE(replaced->HasParent());
    EXPECT_TRUE(replacedDrive->IsDeleted());
    EXPECT_EQ(after->GetParent().get(), root.get());
    EXPECT_EQ(childAt(after, 0).get(), afterDrive.get());
    EXPECT_EQ(Core::DeviceFinder::findFirstByUniqueId(root, "TR:C7").get(), replacement.get());
    EXPECT_EQ(Core::DeviceFinder::findFirstByUniqueId(root, "TR:C3:D3").get(), afterDrive.get());
    EXPECT_FALSE(Core::DeviceFinder::findFirstByUniqueId(root, "TR:C2:D2"));

    // Not a child: nothing changes.
    EXPECT_FALSE(root->ReplaceDevice(replaced, DevicePtr(new TestController(8))));
    // Replacing a device that is not a child returns false and leaves the child count at 3.
    EXPECT_EQ(childCount(root), 3u);
}

// A child that outlives its parent has no parent: asking for it must not
// read the freed parent (AddressSanitizer reports a use after free).
TEST_F(DeviceTree, ChildrenOutlivingTheirParentHaveNoParent)
{
    DevicePtr controller;
    DevicePtr drive;
    {
        // The root is destroyed at the end of this block while the controller and drive are still
        // held, so the parent link does not keep the root alive.
        DevicePtr root = TestTree::buildTree({{1, {1, 2}}});
        controller = childAt(root, 0);
        drive = childAt(controller, 1);
    }
    EXPECT_FALSE(controller->HasParent());
    EXPECT_FALSE(controller->GetParent());
    // With no parent left, the root's part of the id is empty.
    EXPECT_EQ(controller->GetUniqueId(), ":C1");
    // The controller still lives, so its drives keep it as their parent.
    EXPECT_TRUE(drive->HasParent());

    // Unlinked from the child list alone, a child has no parent either.
    controller->RemoveChild(drive);
    EXPECT_FALSE(drive->HasParent());
    // A device that is neither linked nor a root answers an empty GetSharedSelf.
    EXPECT_FALSE(drive->GetSharedSelf());
}

// A drive-only operation that counts its visits, can be made to throw, and returns the requested
// argument and the drive's bay.
class Count : public TestTree::VisitorTestDrive, public Core::DeviceOperation {
public:
    Count() : Core::DeviceOperation(7) {}
    std::string nameImpl() const override { return "OPERATION_TEST_COUNT"; }
    int kindImpl() const override { return KIND_WRITE; }
    Core::OperationReturn visit(TestDrive& drive) override
    {
        ++visits;
        if (throwing) {
            throw std::runtime_error("device went away");
        }
        Core::OperationReturn result;
        result.setAttribute(AttributePair("ATTR_NAME_ARGUMENT", getArgument("ATTR_NAME_ARGUMENT")));
        result.setAttribute(AttributePair("ATTR_NAME_BAY", drive.bay()));
        return result;
    }
    using Core::DeviceOperation::visit;
    int visits = 0;
    bool throwing = false;
};

TEST_F(DeviceTree, PerformDispatchesToTheDeviceClassAndClearsArguments)
{
    DevicePtr root = TestTree::buildTree({{1, {4}}});
    DevicePtr drive = childAt(childAt(root, 0), 0);
    Common::shared_ptr<Count> count(new Count());
    count->addArgument("ATTR_NAME_ARGUMENT", Core::AttributeValue("x"));
    Core::OperationReturn result = drive->Perform(count);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(result.getAttributeString("ATTR_NAME_ARGUMENT"), "x");
    EXPECT_EQ(result.getAttributeString("ATTR_NAME_BAY"), "4");
    // Perform adds the unique id and operation name to what the visit returned.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C1:D4");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_NAME), "OPERATION_TEST_COUNT");
    EXPECT_EQ(count->argumentsBegin(), count->argumentsEnd());
    // The timing attribute is checked only when perform timing is off, since then it must be
    // absent.
    if (!Core::isPerformTimeEnabled()) {
        EXPECT_FALSE(result.hasAttribute(ATTR_NAME_PERFORM_TIME));
    }

    // The operation serves drives only.
    Core::OperationReturn other = childAt(root, 0)->Perform(count);
    // A controller has no visit in this operation, so Perform reports PERFORM_NOT_REACHABLE and
    // the count stays at 1.
    EXPECT_EQ(other.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_EQ(other.getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C1");
    EXPECT_EQ(count->visits, 1);

    Core::OperationReturn none = drive->Perform(Common::shared_ptr<Core::DeviceOperation>());
    // A null operation yields the same status.
    EXPECT_EQ(none.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
}

// The lines after the time stamp of each trace line.
std::vector<std::string> traceLines(const std::string& text)
{
    // Splits on newlines and keeps what follows the first "] " in each line; a line without "] "
    // is kept whole. A final newline adds no empty entry, because the loop ends when start reaches
    // the size: "x] a\nb\n" gives {"a", "b"}.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::size_t close = line.find("] ");
        lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A perform names the operation in the trace; a failed one adds every
// attribute of its result, "name = value", and an empty line.
TEST_F(DeviceTree, PerformTraceNamesTheOperationAndAFailedResult)
{
    Common::shared_ptr<Common::OutputStreamToString> trace(new Common::OutputStreamToString());
    // Captures operation tracing into a string the test can read and clear.
    Common::Trace().addStream(Common::TRACE_OPERATIONS, trace);
    DevicePtr root = TestTree::buildTree({{1, {4}}});
    Common::shared_ptr<Count> count(new Count());
    childAt(childAt(root, 0), 0)->Perform(count);
    // The successful perform's trace is compared only without timing, which would add to it.
    if (!Core::isPerformTimeEnabled()) {
        EXPECT_EQ(traceLines(trace->text()), (std::vector<std::string>{"Performing Operation:  OPERATION_TEST_COUNT"}));
    }
    trace->clear();
    // The failed perform on the controller writes the name line, then every result attribute and
    // an empty line.
    childAt(root, 0)->Perform(count);
    EXPECT_EQ(traceLines(trace->text()),
              (std::vector<std::string>{"Performing Operation:  OPERATION_TEST_COUNT",
                                        "ATTR_NAME_OPERATION_NAME = OPERATION_TEST_COUNT",
                                        "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE",
                                        "ATTR_NAME_UNIQUE_ID = TR:C1", ""}));
}

TEST_F(DeviceTree, PerformOnADeletedDeviceRunsNothing)
{
    DevicePtr root = TestTree::buildTree({{1, {4}}});
    DevicePtr drive = childAt(childAt(root, 0), 0);
    // On a deleted drive the visit never runs, but the result still carries the id and name, and
    // the arguments are still cleared.
    drive->SetDeleted(true);
    Common::shared_ptr<Count> count(new Count());
    count->addArgument("ATTR_NAME_ARGUMENT", Core::AttributeValue("x"));
    Core::OperationReturn result = drive->Perform(count);
    EXPECT_EQ(count->visits, 0);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_DEVICE_DELETED);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C1:D4");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_NAME), "OPERATION_TEST_COUNT");
    EXPECT_EQ(count->argumentsBegin(), count->argumentsEnd());
}

TEST_F(DeviceTree, AnExceptionInAVisitLeavesNoArgumentsAndNoLock)
{
    DevicePtr root = TestTree::buildTree({{1, {4}}});
    DevicePtr drive = childAt(childAt(root, 0), 0);
    Common::shared_ptr<Count> count(new Count());
    count->throwing = true;
    count->addArgument("ATTR_NAME_ARGUMENT", Core::AttributeValue("request"));
    // The exception leaves Perform, and the arguments are cleared all the same.
    EXPECT_THROW(drive->Perform(count), std::runtime_error);
    EXPECT_EQ(count->argumentsBegin(), count->argumentsEnd());

    // The tree lock was released: another thread can take it.
    struct Taker : Common::Synchronization::Threadable {
        explicit Taker(DevicePtr device) : device(device) {}
        void operator()() override { present = device->IsPresent(); }
        DevicePtr device;
        bool present = false;
    } taker(drive);
    Common::Synchronization::Thread thread(&taker);
    thread.join();
    EXPECT_TRUE(taker.present);
}

TEST_F(DeviceTree, AssociationsOnePerNameWithMembers)
{
    DevicePtr root = TestTree::buildTree({{1, {1, 2}}});
    DevicePtr controller = childAt(root, 0);
    Common::shared_ptr<Core::DeviceAssociation> first(new Core::DeviceAssociation(ASSOCIATION_DATA_DRIVE));
    first->AddDevice(childAt(controller, 0));
    EXPECT_TRUE(controller->AddAssociation(first));
    EXPECT_TRUE(controller->HasAssociation(ASSOCIATION_DATA_DRIVE));

    Common::shared_ptr<Core::DeviceAssociation> second(new Core::DeviceAssociation(ASSOCIATION_DATA_DRIVE));
    second->AddDevice(childAt(controller, 1));
    // A second association with the same name replaces the first, so only one is listed.
    EXPECT_TRUE(controller->AddAssociation(second));
    EXPECT_EQ(controller->GetAssociation(ASSOCIATION_DATA_DRIVE).get(), second.get());
    std::size_t count = 0;
    for (Core::AssociationIterator it = controller->AssociationsBegin(); it != controller->AssociationsEnd(); ++it) {
        ++count;
    }
    EXPECT_EQ(count, 1u);

    Common::shared_ptr<Core::DeviceAssociation> empty(new Core::DeviceAssociation(ASSOCIATION_DATA_DRIVE));
    // An association with no members is refused, and it also removes the one already held under
    // that name.
    EXPECT_FALSE(controller->AddAssociation(empty));
    EXPECT_FALSE(controller->HasAssociation(ASSOCIATION_DATA_DRIVE));
    EXPECT_FALSE(controller->GetAssociation(ASSOCIATION_SPARE_DRIVE));

    controller->AddAssociation(second);
    Core::OperationReturnList ignored;
    // Called on the root, it reaches the controller below it; the results collected in `ignored`
    // are not checked.
    root->ClearAssociations(ignored, true);
    EXPECT_FALSE(controller->HasAssociation(ASSOCIATION_DATA_DRIVE));
}

TEST_F(DeviceTree, RemovedDevicesDropTheirAssociations)
{
    DevicePtr root = TestTree::buildTree({{1, {1, 2}}});
    DevicePtr controller = childAt(root, 0);
    DevicePtr first = childAt(controller, 0);
    DevicePtr second = childAt(controller, 1);
    // Two drives linked to each other hold each other alive until unlinked.
    Common::shared_ptr<Core::DeviceAssociation> a(new Core::DeviceAssociation(ASSOCIATION_INTERCONNECT_PATH));
    a->AddDevice(second);
    first->AddAssociation(a);
    Common::shared_ptr<Core::DeviceAssociation> b(new Core::DeviceAssociation(ASSOCIATION_INTERCONNECT_PATH));
    b->AddDevice(first);
    second->AddAssociation(b);
    root->RemoveDevice(controller);
    EXPECT_FALSE(first->HasAssociation(ASSOCIATION_INTERCONNECT_PATH));
    EXPECT_FALSE(second->HasAssociation(ASSOCIATION_INTERCONNECT_PATH));
}

TEST_F(DeviceTree, CopyConstructionCopiesAttributesAndShareFlagOnly)
{
    DevicePtr root = TestTree::buildTree({{1, {1}}});
    DevicePtr controller = childAt(root, 0);
    controller->SetShareMutex(false);
    // Copying keeps the attributes and the share flag only: no parent, a new mutex and no
    // children, operations or associations.
    const TestController copy(static_cast<const TestController&>(*controller));
    EXPECT_EQ(copy.getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C1");
    EXPECT_EQ(copy.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    EXPECT_FALSE(copy.GetShareMutex());
    EXPECT_FALSE(copy.HasParent());
    EXPECT_NE(copy.GetMutex().get(), controller->GetMutex().get());
    // The iterator calls need a non-const device.
    TestController& mutableCopy = const_cast<TestController&>(copy);
    EXPECT_EQ(mutableCopy.ChildrenBegin(), mutableCopy.ChildrenEnd());
    EXPECT_EQ(mutableCopy.OperationsBegin(), mutableCopy.OperationsEnd());
    EXPECT_EQ(mutableCopy.AssociationsBegin(), mutableCopy.AssociationsEnd());
}

TEST_F(DeviceTree, CloneTreeCopiesAttributesAndStructure)
{
    DevicePtr root = TestTree::buildTree({{1, {1, 2}}, {2, {}}});
    Common::shared_ptr<Core::DeviceAssociation> association(new Core::DeviceAssociation(ASSOCIATION_DATA_DRIVE));
    association->AddDevice(childAt(childAt(root, 0), 0));
    childAt(root, 0)->AddAssociation(association);

    // The clone is a root in its own right: GetSharedSelf answers itself, and its children share
    // its new mutex, not the original's.
    DevicePtr copy = root->CloneTree();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), root.get());
    EXPECT_EQ(copy->GetSharedSelf().get(), copy.get());
    EXPECT_EQ(childCount(copy), 2u);
    DevicePtr controllerCopy = childAt(copy, 0);
    EXPECT_NE(controllerCopy.get(), childAt(root, 0).get());
    EXPECT_EQ(controllerCopy->GetParent().get(), copy.get());
    EXPECT_EQ(controllerCopy->GetMutex().get(), copy->GetMutex().get());
    EXPECT_NE(copy->GetMutex().get(), root->GetMutex().get());
    // Associations are not cloned.
    EXPECT_FALSE(controllerCopy->HasAssociation(ASSOCIATION_DATA_DRIVE));
    EXPECT_EQ(childCount(controllerCopy), 2u);
    EXPECT_EQ(childAt(controllerCopy, 1)->getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C1:D2");
    EXPECT_EQ(childAt(controllerCopy, 1)->GetUniqueId(), "TR:C1:D2");
}

TEST_F(DeviceTree, FindEqualDeviceAndVisitorOrder)
{
    DevicePtr root = TestTree::buildTree({{1, {1, 2}}, {2, {}}});
    DevicePtr controller = childAt(root, 0);
    TestDrive probe(2);
    // Matches by Equals against a probe: TestDrive(2) finds D2 at index 1, and an unmatched probe
    // gives end.
    Core::DeviceIterator found = Core::findEqualDevice(controller->ChildrenBegin(), controller->ChildrenEnd(), probe);
    ASSERT_NE(found, controller->ChildrenEnd());
    EXPECT_EQ(found->get(), childAt(controller, 1).get());
    TestDrive absent(7);
    EXPECT_EQ(Core::findEqualDevice(controller->ChildrenBegin(), controller->ChildrenEnd(), absent),
              controller->ChildrenEnd());

    struct Order : Core::VisitorDevice {
        Core::OperationReturn visit(Core::Device& device) override
        {
            ids.push_back(device.GetUniqueId());
            return Core::OperationReturn();
        }
        std::vector<std::string> ids;
    } order;
    root->AcceptVisitor(order);
    // The visit is post-order: each device's children come before the device, and the root comes
    // last.
    EXPECT_EQ(order.ids, (std::vector<std::string>{"TR:C1:D1", "TR:C1:D2", "TR:C1", "TR:C2", "TR"}));
}

TEST_F(DeviceTree, OperationLookupsOfAbsentNames)
{
    DevicePtr root(new TestRoot());
    // Lookups of absent operation names answer null or false and leave the unavailable list empty.
    EXPECT_FALSE(root->GetOperation("OPERATION_NONE"));
    EXPECT_FALSE(root->HasOperation("OPERATION_NONE"));
    EXPECT_FALSE(root->GetUnavailableOperation("OPERATION_NONE"));
    EXPECT_FALSE(root->IsOperationUnavailable("OPERATION_NONE"));
    EXPECT_EQ(root->UnavailableOperationsBegin(), root->UnavailableOperationsEnd());
}

TEST_F(DeviceTree, UniqueIdsFollowTheParents)
{
    DevicePtr root = TestTree::buildTree({{1, {1, 2}}, {2, {1}}});
    std::vector<std::string> ids;
    struct Collect : Core::VisitorDevice {
        explicit Collect(std::vector<std::string>& ids) : ids(ids) {}
        Core::OperationReturn visit(Core::Device& device) override
        {
            ids.push_back(device.getAttributeString(ATTR_NAME_UNIQUE_ID));
            return Core::OperationReturn();
        }
        std::vector<std::string>& ids;
    } collect(ids);
    root->AcceptVisitor(collect);
    // The stored id attribute follows the same post-order as the visit.
    EXPECT_EQ(ids, (std::vector<std::string>{"TR:C1:D1", "TR:C1:D2", "TR:C1", "TR:C2:D1", "TR:C2", "TR"}));
}

// A controller known by its slot and the serial number it reports.
class SerialController : public TestController {
public:
    explicit SerialController(int slot, const std::string& serial) : TestController(slot)
    {
        setAttribute(AttributePair("ATTR_NAME_SERIAL_NUMBER", serial));
    }
    std::string GetUniqueIdImpl() const override
    {
        // Appends the serial to the slot id, so slot 1 with "SN1" under the root reads
        // "TR:C1/SN1".
        return TestController::GetUniqueIdImpl() + "/" + getAttributeString("ATTR_NAME_SERIAL_NUMBER");
    }
    DevicePtr Clone() const override { return DevicePtr(new SerialController(*this)); }
};

// A unique id, once built, is answered again without walking the tree; it
// must still follow every change of the device or of the devices above it,
// each read after the id was last answered.
TEST_F(DeviceTree, UniqueIdsFollowChangesAboveTheDevice)
{
    DevicePtr root(new TestRoot());
    DevicePtr first(new SerialController(1, "SN1"));
    DevicePtr second(new SerialController(2, "SN2"));
    root->AddDevice(first);
    root->AddDevice(second);
    DevicePtr drive(new TestDrive(4));
    first->AddDevice(drive);
    // The drive's id embeds its parent's whole id, serial included.
    EXPECT_EQ(drive->GetUniqueId(), "TR:C1/SN1:D4");

    first->setAttribute(AttributePair("ATTR_NAME_SERIAL_NUMBER", "SN1B"));
    // Changing an ancestor's attribute is reflected in the drive's id even after that id was
    // already built.
    EXPECT_EQ(drive->GetUniqueId(), "TR:C1/SN1B:D4");

    // Discovered again with another serial: merged into the listed controller.
    root->AddDevice(DevicePtr(new SerialController(1, "SN1C")));
    // The newcomer equals C1 by slot, so it merges into it: two children remain and the serial
    // becomes "SN1C".
    EXPECT_EQ(childCount(root), 2u);
    EXPECT_EQ(drive->GetUniqueId(), "TR:C1/SN1C:D4");

    first->removeAttribute("ATTR_NAME_SERIAL_NUMBER");
    EXPECT_EQ(drive->GetUniqueId(), "TR:C1/:D4");
    first->setAttribute(AttributePair("ATTR_NAME_SERIAL_NUMBER", "SN1D"));
    EXPECT_EQ(drive->GetUniqueId(), "TR:C1/SN1D:D4");
    first->clearAttributes();
    EXPECT_EQ(drive->GetUniqueId(), "TR:C1/:D4");

    // Moved under the other controller, then out of the tree.
    first->RemoveDevice(drive);
    // Out of the tree, the drive's id has an empty prefix.
    EXPECT_EQ(drive->GetUniqueId(), ":D4");
    second->AddDevice(drive);
    EXPECT_EQ(drive->GetUniqueId(), "TR:C2/SN2:D4");
    // On re-adding, both the computed id and the stored attribute follow the new parent.
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_UNIQUE_ID), "TR:C2/SN2:D4");
    root->RemoveDevice(second);
    // The removed controller keeps its serial part but loses the root prefix.
    EXPECT_EQ(second->GetUniqueId(), ":C2/SN2");
}

} // namespace
