/*
 * Checks how a device tree is re-enumerated, refreshed and reset, using a scripted test tree built
 * from a hardware description and per-class operation registries. The fixture registers discovery,
 * read, association and write operations for the root, the controllers and the drives. A run walks
 * the tree top-down, then creates associations, then walks bottom-up and registers writes. The
 * tests compare the ordered results, the operation and unavailable lists, the associations, the
 * perform log and the trace. The registries and the hardware are shared statics, so SetUp rebuilds
 * them, and a test that changes them does so after SetUp and before its run.
 */
#include "platform/windows.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/library.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Core::DeviceOperation;
using Core::DevicePtr;
using Core::OperationReturnList;
using TestTree::childAt;
using TestTree::childCount;
using TestTree::Hardware;
using TestTree::TestController;
using TestTree::TestDrive;
using TestTree::TestRoot;

typedef std::pair<std::string, std::string> Step; // operation, device

// Keeps the results in their original order as (operation name, unique id) pairs, so a whole run
// can be compared with one expected sequence; every other attribute, status included, is dropped.
std::vector<Step> steps(const OperationReturnList& results)
{
    std::vector<Step> list;
    for (OperationReturnList::const_iterator it = results.begin(); it != results.end(); ++it) {
        list.push_back(Step(it->getAttributeString(ATTR_NAME_OPERATION_NAME), it->getAttributeString(ATTR_NAME_UNIQUE_ID)));
    }
    return list;
}

// Lists the names of the operations the device currently offers, in list order; refused operations
// are not here but in unavailableNames.
std::vector<std::string> operationNames(const DevicePtr& device)
{
    std::vector<std::string> names;
    for (Core::OperationIterator it = device->OperationsBegin(); it != device->OperationsEnd(); ++it) {
        names.push_back((*it)->getName());
    }
    return names;
}

// Reads the operation name from each refusal record the device keeps, in the order the records are
// iterated.
std::vector<std::string> unavailableNames(const DevicePtr& device)
{
    std::vector<std::string> names;
    for (Core::UnavailableIterator it = device->UnavailableOperationsBegin(); it != device->UnavailableOperationsEnd();
         ++it) {
        names.push_back((*it)->getAttributeString(ATTR_NAME_OPERATION_NAME));
    }
    return names;
}

// With no attributes given the drive carries none, and its write is accepted, unlike the drive
// marked with ATTR_NAME_DRIVE_MIX below.
Hardware::Drive drive(int bay, std::map<std::string, std::string> attributes = {})
{
    return Hardware::Drive{bay, attributes};
}

class Reenumeration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registries are static and the code below appends with push_back, so they are cleared
        // first; otherwise each test would also see the operations registered by the previous one.
        TestTree::resetTestClasses();
        // Two controllers: C1 with drives 1 and 2, and C2 with drive 3. Drive 2 carries the
        // drive-mix marker, whose write the filter refuses with the comment "drive mix", as the
        // list test below checks.
        Hardware::current().controllers = {
            {1, {{"ATTR_NAME_MODEL", "first"}}, {drive(1), drive(2, {{ATTR_NAME_DRIVE_MIX, ATTR_VALUE_DRIVE_MIX_TRUE}})}},
            {2, {{"ATTR_NAME_MODEL", "second"}}, {drive(3)}},
        };
        DeviceOperationRegistry<TestRoot>::classOperations().push_back(TestTree::makeDiscoverControllers());
        auto& controllers = DeviceOperationRegistry<TestController>::classOperations();
        // The numbers are phase flags. In the expected order below, operations registered with 15
        // run in both passes and those with 7 only top-down. The one with 0 never runs in a
        // re-enumeration but is still listed on the device.
        controllers.push_back(TestTree::makeRead("OPERATION_TEST_READ_CONTROLLER", 15));
        controllers.push_back(TestTree::makeDiscoverDrives());
        controllers.push_back(TestTree::makeRead("OPERATION_TEST_READ_ON_REQUEST", 0));
        controllers.push_back(TestTree::makeAssociateDrives());
        controllers.push_back(TestTree::makeWrite("OPERATION_TEST_WRITE"));
        auto& drives = DeviceOperationRegistry<TestDrive>::classOperations();
        drives.push_back(TestTree::makeRead("OPERATION_TEST_READ_DRIVE", 7));
        drives.push_back(TestTree::makeRead("OPERATION_TEST_READ_DRIVE_BOTH", 15));
        drives.push_back(TestTree::makeWrite("OPERATION_TEST_WRITE"));
        // The root is built only after every registry is filled.
        root = DevicePtr(new TestRoot());
    }
    void TearDown() override
    {
        // Releases the tree before clearing the registries it was built against.
        root.reset();
        TestTree::resetTestClasses();
    }

    OperationReturnList fullRun()
    {
        // A default predicate covers the whole tree and does not defer write registration;
        // DeferWrites below changes only the latter.
        Core::Device::ReenumeratePredicate all;
        return root->Reenumerate(all);
    }

    DevicePtr root;
};

TEST_F(Reenumeration, DeviceWithoutOperationsAnswersTheSummaryOnly)
{
    // Clears the operations SetUp registered, so the run visits only the root and answers just its
    // closing OPERATION_DEVICE_INTERFACE summary, which still reports success.
    TestTree::resetTestClasses();
    OperationReturnList results = fullRun();
    ASSERT_EQ(results.size(), 1u);
    const Core::OperationReturn& summary = results.front();
    EXPECT_TRUE(summary.isSuccess());
    EXPECT_EQ(summary.getAttributeString(ATTR_NAME_UNIQUE_ID), "TR");
    EXPECT_EQ(summary.getAttributeString(ATTR_NAME_OPERATION_NAME), "OPERATION_DEVICE_INTERFACE");
}

TEST_F(Reenumeration, FullRunProducesResultsInPhaseOrder)
{
    // Nineteen steps: eleven top-down, two association, five bottom-up reads and the root summary.
    // READ_DRIVE (flag 7) appears only in the first block, while READ_DRIVE_BOTH and
    // READ_CONTROLLER (flag 15) appear in both passes.
    OperationReturnList results = fullRun();
    const std::vector<Step> expected = {
        // top-down, pre-order
        {"OPERATION_TEST_DISCOVER_CONTROLLERS", "TR"},
        {"OPERATION_TEST_READ_CONTROLLER", "TR:C1"},
        {"OPERATION_TEST_DISCOVER_DRIVES", "TR:C1"},
        {"OPERATION_TEST_READ_DRIVE", "TR:C1:D1"},
        {"OPERATION_TEST_READ_DRIVE_BOTH", "TR:C1:D1"},
        {"OPERATION_TEST_READ_DRIVE", "TR:C1:D2"},
        {"OPERATION_TEST_READ_DRIVE_BOTH", "TR:C1:D2"},
        {"OPERATION_TEST_READ_CONTROLLER", "TR:C2"},
        {"OPERATION_TEST_DISCOVER_DRIVES", "TR:C2"},
        {"OPERATION_TEST_READ_DRIVE", "TR:C2:D3"},
        {"OPERATION_TEST_READ_DRIVE_BOTH", "TR:C2:D3"},
        // associations, pre-order
        {"OPERATION_TEST_ASSOCIATE_DRIVES", "TR:C1"},
        {"OPERATION_TEST_ASSOCIATE_DRIVES", "TR:C2"},
        // bottom-up, post-order
        {"OPERATION_TEST_READ_DRIVE_BOTH", "TR:C1:D1"},
        {"OPERATION_TEST_READ_DRIVE_BOTH", "TR:C1:D2"},
        {"OPERATION_TEST_READ_CONTROLLER", "TR:C1"},
        {"OPERATION_TEST_READ_DRIVE_BOTH", "TR:C2:D3"},
        {"OPERATION_TEST_READ_CONTROLLER", "TR:C2"},
        {"OPERATION_DEVICE_INTERFACE", "TR"},
    };
    EXPECT_EQ(steps(results), expected);
    for (OperationReturnList::iterator it = results.begin(); it != results.end(); ++it) {
        EXPECT_TRUE(it->isSuccess());
    }

    // Reads that run in both passes see the phase of each.
    std::vector<int> phases;
    // performLog holds each perform call of the run. Filtering it to READ_CONTROLLER on TR:C1 must
    // give phase 1 from the top-down pass, then 2 from the bottom-up pass.
    for (const TestTree::PerformRecord& record : TestTree::performLog()) {
        if (record.operation == "OPERATION_TEST_READ_CONTROLLER" && record.device == "TR:C1") {
            phases.push_back(record.phase);
        }
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 2}));

    // Every operation holds the default context again.
    auto& controllers = DeviceOperationRegistry<TestController>::classOperations();
    for (Core::OperationIterator it = controllers.begin(); it != controllers.end(); ++it) {
        // The contexts are compared by pointer, so a context that only equals the default would
        // fail here.
        EXPECT_EQ((*it)->getContext().get(), Core::defaultReenumerateContext().get());
    }
}

TEST_F(Reenumeration, OperationListsAndAssociationsAfterAFullRun)
{
    fullRun();
    ASSERT_EQ(childCount(root), 2u);
    DevicePtr first = childAt(root, 0);
    EXPECT_EQ(first->getAttributeString("ATTR_NAME_MODEL"), "first");
    // read-only-on-request listed; association never listed; write listed.
    EXPECT_EQ(operationNames(first), (std::vector<std::string>{"OPERATION_TEST_READ_CONTROLLER",
                                                               "OPERATION_TEST_DISCOVER_DRIVES",
                                                               "OPERATION_TEST_READ_ON_REQUEST", "OPERATION_TEST_WRITE"}));
    EXPECT_TRUE(unavailableNames(first).empty());
    EXPECT_FALSE(first->IsWriteRegistrationPending());

    // ASSOCIATE_DRIVES is not in the list, yet its effect remains: the data-drive association of
    // C1 holds both of its drives, D1 then D2.
    Common::shared_ptr<Core::DeviceAssociation> data = first->GetAssociation(ASSOCIATION_DATA_DRIVE);
    ASSERT_TRUE(data);
    std::vector<std::string> members;
    for (Core::DeviceIterator it = data->devicesBegin(); it != data->devicesEnd(); ++it) {
        members.push_back((*it)->GetUniqueId());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"TR:C1:D1", "TR:C1:D2"}));

    // Child 1 of C1 is drive 2, the drive-mix drive whose write the filter refused.
    DevicePtr refused = childAt(first, 1);
    EXPECT_EQ(operationNames(refused),
              (std::vector<std::string>{"OPERATION_TEST_READ_DRIVE", "OPERATION_TEST_READ_DRIVE_BOTH"}));
    EXPECT_EQ(unavailableNames(refused), (std::vector<std::string>{"OPERATION_TEST_WRITE"}));
    Common::shared_ptr<Core::AttributeSource> record = refused->GetUnavailableOperation("OPERATION_TEST_WRITE");
    ASSERT_TRUE(record);
    // The refusal record carries three attributes; the reason and its comment are two of them.
    EXPECT_EQ(record->attributeCount(), 3u);
    EXPECT_EQ(record->getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), "ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED");
    EXPECT_EQ(record->getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), "drive mix");
    // The refused write is reported unavailable and also absent from the offered operations.
    EXPECT_TRUE(refused->IsOperationUnavailable("OPERATION_TEST_WRITE"));
    EXPECT_FALSE(refused->HasOperation("OPERATION_TEST_WRITE"));
}

TEST_F(Reenumeration, RefusedAssociationIsRecordedAndReadsCanBeRefused)
{
    auto& controllers = DeviceOperationRegistry<TestController>::classOperations();
    // Removing every controller operation, discovery included, leaves C1 with only the two
    // scripted operations below and no drives.
    controllers.clear();
    // One filter for both operations: it refuses any device with a test reason, so neither is
    // performed.
    auto refuse = [](DevicePtr) {
        Core::FilterReturn verdict;
        verdict.setUnavailable("ATTR_VALUE_UNAVAILABLE_REASON_TEST");
        return verdict;
    };
    controllers.push_back(Common::shared_ptr<DeviceOperation>(new TestTree::ScriptedOperation(
        "OPERATION_TEST_REFUSED_READ", DeviceOperation::KIND_READ, 15, TestTree::ScriptedOperation::Visit(), refuse)));
    controllers.push_back(Common::shared_ptr<DeviceOperation>(new TestTree::ScriptedOperation(
        "OPERATION_TEST_REFUSED_ASSOCIATION", DeviceOperation::KIND_ASSOCIATION, 7, TestTree::ScriptedOperation::Visit(),
        refuse)));
    OperationReturnList results = fullRun();
    // Neither refused operation may produce a result in the run.
    for (const Step& step : steps(results)) {
        EXPECT_NE(step.first, "OPERATION_TEST_REFUSED_READ");
        EXPECT_NE(step.first, "OPERATION_TEST_REFUSED_ASSOCIATION");
    }
    // Both refusals are recorded on C1 in registration order, and its operation list is left
    // empty.
    EXPECT_EQ(unavailableNames(childAt(root, 0)),
              (std::vector<std::string>{"OPERATION_TEST_REFUSED_READ", "OPERATION_TEST_REFUSED_ASSOCIATION"}));
    EXPECT_TRUE(operationNames(childAt(root, 0)).empty());
}

TEST_F(Reenumeration, RediscoveryKeepsFoundDevicesAndRemovesLostOnes)
{
    fullRun();
    DevicePtr first = childAt(root, 0);
    DevicePtr second = childAt(root, 1);
    DevicePtr lostDrive = childAt(second, 0);
    // Renames the first controller and drops the second from the hardware before the second run.
    Hardware::current().controllers[0].attributes["ATTR_NAME_MODEL"] = "renamed";
    Hardware::current().controllers.pop_back();

    fullRun();
    ASSERT_EQ(childCount(root), 1u);
    // Rediscovery matches C1 to the device object it already had (same pointer) and updates its
    // attribute in place, without building a new device.
    EXPECT_EQ(childAt(root, 0).get(), first.get());
    EXPECT_EQ(first->getAttributeString("ATTR_NAME_MODEL"), "renamed");
    EXPECT_EQ(childCount(first), 2u);
    // The lost controller is detached, and its drive is marked deleted as well as detached.
    EXPECT_FALSE(second->HasParent());
    EXPECT_TRUE(lostDrive->IsDeleted());
    EXPECT_FALSE(lostDrive->HasParent());
}

TEST_F(Reenumeration, RefreshReadsOneDeviceWithoutDiscovery)
{
    fullRun();
    DevicePtr first = childAt(root, 0);
    // Empties the hardware: had Refresh run discovery, the tree would shrink, so the unchanged
    // child counts below show it did not.
    Hardware::current().controllers.clear();
    TestTree::performLog().clear();
    OperationReturnList results = first->Refresh();
    // Only the operations of TR:C1 run: its top-down read, its association, its bottom-up read and
    // a summary named after C1. The reads of its drives do not run.
    EXPECT_EQ(steps(results), (std::vector<Step>{{"OPERATION_TEST_READ_CONTROLLER", "TR:C1"},
                                                  {"OPERATION_TEST_ASSOCIATE_DRIVES", "TR:C1"},
                                                  {"OPERATION_TEST_READ_CONTROLLER", "TR:C1"},
                                                  {"OPERATION_DEVICE_INTERFACE", "TR:C1"}}));
    EXPECT_EQ(childCount(root), 2u);
    EXPECT_EQ(childCount(first), 2u);
    EXPECT_TRUE(first->HasAssociation(ASSOCIATION_DATA_DRIVE));
    // Four listed operations, as after the full run, so Refresh keeps the registered write.
    EXPECT_EQ(operationNames(first).size(), 4u);
}

TEST_F(Reenumeration, ResetDropsTheSubtreeAndTheWriteOperations)
{
    fullRun();
    DevicePtr first = childAt(root, 0);
    // Reset answers only with the summary for C1.
    OperationReturnList results = first->Reset();
    EXPECT_EQ(steps(results), (std::vector<Step>{{"OPERATION_DEVICE_INTERFACE", "TR:C1"}}));
    // The drives and association of C1 are gone, and so is its write. The read and discovery
    // operations stay listed, and no refusal remains.
    EXPECT_EQ(childCount(first), 0u);
    EXPECT_FALSE(first->HasAssociation(ASSOCIATION_DATA_DRIVE));
    EXPECT_EQ(operationNames(first), (std::vector<std::string>{"OPERATION_TEST_READ_CONTROLLER",
                                                               "OPERATION_TEST_DISCOVER_DRIVES",
                                                               "OPERATION_TEST_READ_ON_REQUEST"}));
    EXPECT_TRUE(unavailableNames(first).empty());
}

// Only the component begins a command pass (its inventory, each check
// around a flash): a re-enumeration, a refresh or a reset of any device runs
// in the pass it is part of, and a device that timed out in it stays noted.
TEST_F(Reenumeration, NoRunBeginsACommandPass)
{
    // Any target id works here: the check is only that the timeout noted after BeginCommandPass
    // survives each run.
    const std::string dead = "PCI\\VEN_1E5A&DEV_0610\\4&2\n";
    const struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"re-enumeration of the tree", [this] { fullRun(); }},
        {"refresh of the tree", [this] { root->Refresh(); }},
        {"refresh of a controller", [this] { childAt(root, 0)->Refresh(); }},
        {"reset of a controller", [this] { childAt(root, 1)->Reset(); }},
    };
    // A first run builds the tree the cases index into. The cases share that tree and run in array
    // order, so the reset of C2 comes last.
    fullRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own pass and notes the timeout in it; a run that began a new pass
        // would lose the note and fail the check below.
        Core::SysMod::BeginCommandPass();
        Core::SysMod::NoteTimedOutTarget(dead, ERROR_SEM_TIMEOUT);
        c.run();
        EXPECT_EQ(Core::SysMod::TimedOutTargetError(dead), static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
    }
    // Opens a fresh pass at the end so the noted target does not carry into later tests.
    Core::SysMod::BeginCommandPass();
}

// Asks the run to leave write registration pending; the writes are then filtered at the device's
// first operation lookup.
class DeferWrites : public Core::Device::ReenumeratePredicate {
public:
    bool DeferWriteRegistration() override { return true; }
};

TEST_F(Reenumeration, DeferredWriteRegistrationHappensAtTheFirstLookup)
{
    Common::shared_ptr<Common::OutputStreamToString> trace(new Common::OutputStreamToString());
    // Captures the trace lines of mask 0x1000, which carry the filter messages checked below.
    Common::Trace().addStream(0x1000, trace);
    DeferWrites predicate;
    root->Reenumerate(predicate);
    DevicePtr refused = childAt(childAt(root, 0), 1);
    // After the run, the write registration of drive 2 is still pending.
    EXPECT_TRUE(refused->IsWriteRegistrationPending());
    trace->clear();
    // The lookup runs the filter, which refuses the write: GetOperation returns nothing and the
    // pending flag clears.
    EXPECT_FALSE(refused->GetOperation("OPERATION_TEST_WRITE"));
    EXPECT_FALSE(refused->IsWriteRegistrationPending());
    EXPECT_NE(trace->text().find("Applying operation filter OPERATION_TEST_WRITE for device TR:C1:D2"),
              std::string::npos);
    EXPECT_NE(trace->text().find("Operation OPERATION_TEST_WRITE NOT allowed for device TR:C1:D2"), std::string::npos);

    DevicePtr accepted = childAt(childAt(root, 0), 0);
    trace->clear();
    // Drive 1 passes the filter at its first lookup. The second lookup writes no trace, so the
    // filter ran once per device.
    EXPECT_TRUE(accepted->GetOperation("OPERATION_TEST_WRITE"));
    EXPECT_NE(trace->text().find("Operation OPERATION_TEST_WRITE allowed for device TR:C1:D1"), std::string::npos);
    trace->clear();
    accepted->GetOperation("OPERATION_TEST_WRITE");
    EXPECT_EQ(trace->text(), ""); // filtered once
}

TEST_F(Reenumeration, RebuildOperationListsFiltersWritesAgain)
{
    fullRun();
    DevicePtr refused = childAt(childAt(root, 0), 1);
    // Setting the drive-mix marker to false and rebuilding runs the write filter again: the write
    // is now listed and the earlier refusal is gone.
    refused->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_MIX, ATTR_VALUE_DRIVE_MIX_FALSE));
    refused->RebuildOperationLists();
    EXPECT_EQ(operationNames(refused), (std::vector<std::string>{"OPERATION_TEST_READ_DRIVE",
                                                                 "OPERATION_TEST_READ_DRIVE_BOTH",
                                                                 "OPERATION_TEST_WRITE"}));
    EXPECT_TRUE(unavailableNames(refused).empty());
}

TEST_F(Reenumeration, ContextNamesTheStartDevice)
{
    fullRun();
    auto& drives = DeviceOperationRegistry<TestDrive>::classOperations();
    // front() is OPERATION_TEST_READ_DRIVE, a scripted operation whose lastSourceId reports the
    // source id from its context.
    auto* read = dynamic_cast<TestTree::ScriptedOperation*>(drives.front().get());
    ASSERT_NE(read, nullptr);
    // A full run starts at the root, so the context names TR. A run started at C1 names TR:C1,
    // though the drive lies below both.
    EXPECT_EQ(read->lastSourceId(), "TR");
    DevicePtr first = childAt(root, 0);
    Core::Device::ReenumeratePredicate all;
    first->Reenumerate(all);
    EXPECT_EQ(read->lastSourceId(), "TR:C1");
}

TEST_F(Reenumeration, AnExceptionEndsTheRunAndLeavesOperationsClean)
{
    // The first run succeeds, so the tree exists before the failing operation is added.
    fullRun();
    auto& drives = DeviceOperationRegistry<TestDrive>::classOperations();
    bool fail = true;
    // A read with flag 7, so it runs in the top-down pass; while fail is set, it throws at its
    // first visit.
    Common::shared_ptr<DeviceOperation> failing(new TestTree::ScriptedOperation(
        "OPERATION_TEST_FAILING", DeviceOperation::KIND_READ, 7,
        [&fail](Core::Device&, TestTree::ScriptedOperation&) -> Core::OperationReturn {
            if (fail) {
                throw std::runtime_error("lost");
            }
            return Core::OperationReturn();
        }));
    drives.push_back(failing);
    // After the exception, both the stale argument and the run's context must be gone, as after a
    // normal run.
    failing->addArgument("ATTR_NAME_STALE", Core::AttributeValue("left over"));
    EXPECT_THROW(fullRun(), std::runtime_error);
    EXPECT_EQ(failing->argumentsBegin(), failing->argumentsEnd());
    EXPECT_EQ(failing->getContext().get(), Core::defaultReenumerateContext().get());

    // With fail cleared, the next run completes: its last result is the root summary and both
    // controllers remain.
    fail = false;
    OperationReturnList results = fullRun();
    EXPECT_EQ(results.back().getAttributeString(ATTR_NAME_OPERATION_NAME), "OPERATION_DEVICE_INTERFACE");
    EXPECT_EQ(childCount(root), 2u);
}

// The class list's operation object is shared by every device: registering
// it on a device clears what an earlier caller left in it.
TEST_F(Reenumeration, WriteRegistrationClearsTheSharedOperationsArguments)
{
    auto& drives = DeviceOperationRegistry<TestDrive>::classOperations();
    // back() is the drive OPERATION_TEST_WRITE, the one object in the drive class list.
    Common::shared_ptr<DeviceOperation> write = drives.back();
    ASSERT_EQ(write->getName(), "OPERATION_TEST_WRITE");
    write->addArgument("ATTR_NAME_STALE", Core::AttributeValue("left over"));
    fullRun();
    // Registering it on drive 1 during the run removes the argument left on the shared object.
    EXPECT_TRUE(childAt(childAt(root, 0), 0)->HasOperation("OPERATION_TEST_WRITE"));
    EXPECT_FALSE(write->hasArgument("ATTR_NAME_STALE"));
    EXPECT_EQ(write->argumentsBegin(), write->argumentsEnd());
}

TEST_F(Reenumeration, FailedOperationsDoNotStopTheRun)
{
    auto& drives = DeviceOperationRegistry<TestDrive>::classOperations();
    // push_front puts the failing read first on each drive. With flag 7 it runs once per drive in
    // the top-down pass, giving three failures among 19 + 3 results.
    drives.push_front(Common::shared_ptr<DeviceOperation>(new TestTree::ScriptedOperation(
        "OPERATION_TEST_FAILED", DeviceOperation::KIND_READ, 7,
        [](Core::Device&, TestTree::ScriptedOperation&) { return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE); })));
    OperationReturnList results = fullRun();
    std::size_t failures = 0;
    for (OperationReturnList::iterator it = results.begin(); it != results.end(); ++it) {
        failures += it->isSuccess() ? 0 : 1;
    }
    EXPECT_EQ(failures, 3u);
    EXPECT_EQ(steps(results).size(), 19u + 3u);
    // The run still reaches the root summary, which reports success despite the failed reads.
    EXPECT_TRUE(results.back().isSuccess());
}

TEST_F(Reenumeration, TraceShowsThePhases)
{
    Common::shared_ptr<Common::OutputStreamToString> trace(new Common::OutputStreamToString());
    // Captures the trace of mask 4; clear() drops any earlier output, so only this run is parsed.
    Common::Trace().addStream(0x0004, trace);
    trace->clear();
    fullRun();
    std::vector<std::string> lines;
    std::string text = trace->text();
    std::size_t start = 0;
    // Splits the text at each newline and strips everything up to the first "] ", keeping a line
    // whole when it has no such marker.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        std::size_t close = line.find("] ");
        lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
        start = end + 1;
    }
    // One line per phase, with a line per device in pre-order only in the top-down pass; the
    // bottom-up pass and write registration print no device lines here.
    std::vector<std::string> expected = {"Reenumerate Start: 4.10.43.0", "Top-Down Reenumerate",
                                         "Processing device: TR",        "Processing device: TR:C1",
                                         "Processing device: TR:C1:D1",  "Processing device: TR:C1:D2",
                                         "Processing device: TR:C2",     "Processing device: TR:C2:D3",
                                         "CreateAssociations",           "Bottom-Up Reenumerate",
                                         "RegisterWriteOperations",      "Reenumerate Complete"};
    // Filter lines (mask 0x1004) also reach a stream of mask 4.
    std::vector<std::string> phases;
    for (const std::string& line : lines) {
        // rfind(prefix, 0) == 0 tests for a prefix: lines starting with "Applying" or "Operation "
        // are the filter lines and are skipped.
        if (line.rfind("Applying", 0) != 0 && line.rfind("Operation ", 0) != 0) {
            phases.push_back(line);
        }
    }
    EXPECT_EQ(phases, expected);
}

} // namespace
