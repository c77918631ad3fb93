/*
 * Tests process-wide library state: the start-up switches of Core::initialize and the tree-delta
 * event source creator it registers, perform-time results, the XML dump of the tree, version and
 * name tables, process objects, announcements to device event subscribers, and resetProcessState.
 * Tests whose state cannot be undone run inside EXPECT_EXIT in a child process and report success
 * with exit code 0. The last test calls resetProcessState again at its end, so the process is left
 * as it was at load.
 */
#include "storage_library/common/trace.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/eventSource.h"
#include "storage_library/core/library.h"
#include "storage_library/core/nameTables.h"
#include "storage_library/core/operationRegistry.h"

#include "fixtures/scopedSandbox.h"
#include "testTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Core::DevicePtr;

// Start-up switches are fixed once per process: these tests run in a child
// process of their own.
class LibraryStartDeathTest : public ::testing::Test {
protected:
    // The "threadsafe" style starts the child by re-running the test binary for this one test, so
    // the child begins from a fresh process and not from a copy of this one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LibraryStartDeathTest, OnlyTheFirstInitializeCounts)
{
    // The first initialize sets debug XML on and perform time off; the second call, with the flags
    // swapped, changes nothing. Exactly one creator exists afterwards, and it makes an
    // EventSourceKIVOModTreeDelta.
    EXPECT_EXIT(
        {
            bool ok = !Core::isInitialized() && !Core::isDebugXmlEnabled() && !Core::isPerformTimeEnabled() &&
                      !EventSourceCreatorBase::findCreator(EVENT_SOURCE_KIVOMOD_TREE_DELTA);
            Core::initialize(true, false);
            Core::initialize(false, true);
            ok = ok && Core::isInitialized() && Core::isDebugXmlEnabled() && !Core::isPerformTimeEnabled();
            ok = ok && EventSourceCreatorBase::creators().size() == 1;
            Common::shared_ptr<EventSourceCreatorBase> creator =
                EventSourceCreatorBase::findCreator(EVENT_SOURCE_KIVOMOD_TREE_DELTA);
            Core::EventSource* source = creator ? creator->create() : nullptr;
            ok = ok && dynamic_cast<EventSourceKIVOModTreeDelta*>(source) != nullptr;
            delete source;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// With perform time on and one read operation registered on the root, reenumerating the root is
// expected to return two results, each carrying a perform time.
TEST_F(LibraryStartDeathTest, PerformTimeReachesResultsAndTheSummary)
{
    EXPECT_EXIT(
        {
            Core::initialize(false, true);
            TestTree::resetTestClasses();
            DeviceOperationRegistry<TestTree::TestRoot>::classOperations().push_back(
                TestTree::makeRead("OPERATION_TEST_READ", 7));
            DevicePtr root(new TestTree::TestRoot());
            Core::Device::ReenumeratePredicate all;
            Core::OperationReturnList results = root->Reenumerate(all);
            bool ok = results.size() == 2;
            for (Core::OperationReturnList::iterator it = results.begin(); it != results.end(); ++it) {
                const std::string time = it->getAttributeString(ATTR_NAME_PERFORM_TIME);
                const std::size_t point = time.find('.');
                // size - point - 1 counts the digits after the point: "12.345678" has size 9 and
                // point 2, giving 6 as required.
                ok = ok && point != std::string::npos && time.size() - point - 1 == 6;
            }
            TestTree::resetTestClasses();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// When the sandbox holds the host executable, initialize with debug XML on writes the tree next to
// it with ".xml" added. The file must start with the root's tag. Reenumerating only the new
// controller must rewrite the whole file: the root tag comes first, the controller appears, and
// the "stale" marker is gone.
TEST_F(LibraryStartDeathTest, EveryReenumerationDumpsTheWholeTree)
{
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                // Gone before the exit, which skips the destructors of the
                // objects on the stack.
                vela_test::ScopedSandbox sandbox;
                sandbox.WriteFile("Program Files/Vela/Update Manager/vela_host.exe", "");
                Core::initialize(true, false);
                DevicePtr root = Core::DeviceFactory().getRoot();
                const std::string file = "Program Files/Vela/Update Manager/vela_host.exe.xml";
                ok = sandbox.ReadFile(file).rfind("<ATTR_VALUE_TYPE_MOD_ROOT>\n", 0) == 0;
                DevicePtr controller(new TestTree::TestController(4));
                root->AddDevice(controller);
                sandbox.WriteFile(file, "stale");
                Core::Device::ReenumeratePredicate all;
                controller->Reenumerate(all);
                const std::string text = sandbox.ReadFile(file);
                ok = ok && text.rfind("<ATTR_VALUE_TYPE_MOD_ROOT>\n", 0) == 0 &&
                     text.find("<ATTR_VALUE_TYPE_ARRAY_CONTROLLER>") != std::string::npos &&
                     text.find("stale") == std::string::npos;
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The text form must join major, minor, build and revision with dots, in that order.
TEST(LibraryVersion, FourPartsAndBuildDate)
{
    EXPECT_EQ(Core::Version::getMajor(), 4);
    EXPECT_EQ(Core::Version::getMinor(), 10);
    EXPECT_EQ(Core::Version::getBuild(), 43);
    EXPECT_EQ(Core::Version::getRevision(), 0);
    EXPECT_STREQ(Core::Version::getBuildDate(), "2019-04-23");
    EXPECT_EQ(Core::Version::getText(), "4.10.43.0");
}

TEST(LibraryNameTables, CacheDisableCodesEndWithTheMarker)
{
    int names = 0;
    // Counts entries until the end marker is reached; the marker then sits at index 34.
    while (Core::cacheDisableCodeNames[names] != Core::cacheDisableCodeEndMarker) {
        ++names;
    }
    EXPECT_EQ(names, 34);
    EXPECT_EQ(Core::cacheDisableCodeNames[0], ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BOARD);
    EXPECT_EQ(Core::cacheDisableCodeNames[2], "ATTR_VALUE_CACHE_STATE_DISABLE_CODE_BY_COMMAND_0XC2");
    EXPECT_EQ(Core::cacheDisableCodeNames[15], ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED);
    EXPECT_EQ(Core::cacheDisableCodeNames[33], ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CABLE_TO_BACKUP_SOURCE_ERROR);
    EXPECT_EQ(Core::cacheDisableCodeNames[34], "SENTINAL_DO_NOT_REMOVE");
}

TEST(LibraryNameTables, CommitActionsAndDriveModels)
{
    EXPECT_STREQ(Core::nvmeFirmwareCommitActionNames[0], "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE");
    EXPECT_STREQ(Core::nvmeFirmwareCommitActionNames[5], "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE");
    // The first 19 drive model entries are 11 characters each, and entry 19 is empty.
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(Core::driveModelList[i].size(), 11u) << i;
    }
    EXPECT_EQ(Core::driveModelList[19], "");
}

TEST(LibraryProcessObjects, ExistBeforeAnyClientCall)
{
    // The tree mutex and the default reenumerate context must be usable with no initialize call.
    Core::treeMutex().lock();
    Core::treeMutex().unlock();
    ASSERT_TRUE(Core::defaultReenumerateContext());
    EXPECT_EQ(Core::defaultReenumerateContext()->getPhase(), 1);
    EXPECT_FALSE(Core::defaultReenumerateContext()->hasArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID));
    EXPECT_EQ(Core::reenumerateSourceDeviceIdName, "ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID");
}

class Recorder : public Core::DeviceEventPublisher::Subscriber {
public:
    // A null device is recorded as "-", so a null announcement still shows up in the comparison.
    void notify(DevicePtr device) override { seen.push_back(device ? device->GetUniqueId() : "-"); }
    std::vector<std::string> seen;
};

TEST(LibraryProcessObjects, ReenumerationIsAnnouncedToSubscribers)
{
    Common::shared_ptr<Recorder> recorder(new Recorder());
    Core::deviceEventPublisher().addSubscriber(recorder);
    TestTree::resetTestClasses();
    DevicePtr root = TestTree::buildTree({{1, {}}});
    Core::Device::ReenumeratePredicate all;
    TestTree::childAt(root, 0)->Reenumerate(all);
    // Reenumerating controller C1 announces that controller once, and nothing else.
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"TR:C1"}));
}

// What start-up, registration, tracing and the root leave behind is gone
// after the reset, and start-up works again.
TEST(LibraryProcessObjects, ResetReturnsToTheStateAtLoad)
{
    Core::initialize(false, true);
    Core::OperationRegistry::registerOperations();
    // Trace is given a stream writing to a string, so the reset must also empty the stream list.
    Common::Trace().addStream(0xFFFF, Common::shared_ptr<Common::OutputStream>(new Common::OutputStreamToString()));
    const DevicePtr root = Core::DeviceFactory().getRoot();
    Core::deviceEventPublisher().addSubscriber(Common::shared_ptr<Recorder>(new Recorder()));
    ASSERT_GT(Core::OperationRegistry::typeCount, 0u);
    // The reference is taken before the reset, so the later check sees that this same list object
    // was cleared.
    Core::OperationList& rootOperations = *Core::OperationRegistry::typeDirectory[0].operations;
    ASSERT_FALSE(rootOperations.empty());

    Core::resetProcessState();
    EXPECT_FALSE(Core::isInitialized());
    EXPECT_FALSE(Core::isPerformTimeEnabled());
    EXPECT_FALSE(EventSourceCreatorBase::findCreator(EVENT_SOURCE_KIVOMOD_TREE_DELTA));
    EXPECT_EQ(Core::OperationRegistry::typeCount, 0u);
    EXPECT_EQ(Core::OperationRegistry::pairCount, 0u);
    EXPECT_TRUE(Core::OperationRegistry::creatorPool.empty());
    EXPECT_TRUE(rootOperations.empty());
    EXPECT_FALSE(Common::Trace().isEnabled());
    EXPECT_TRUE(Common::Trace::streams().empty());
    // The factory makes a new root after the reset, and the old root is held only by this test.
    EXPECT_NE(Core::DeviceFactory().getRoot().get(), root.get());
    EXPECT_EQ(root.use_count(), 1);

    // Registration and initialize must work again after a reset; the closing reset leaves the
    // process as it was at load.
    Core::OperationRegistry::registerOperations();
    EXPECT_GT(Core::OperationRegistry::typeCount, 0u);
    Core::initialize(false, false);
    EXPECT_TRUE(Core::isInitialized());
    Core::resetProcessState();
}

} // namespace
