/*
 * Exercises the StorageApiKivo adapter against a device tree built in the library, and its
 * per-process cache. The fixture clears process state and test classes, publishes a collecting log
 * sink through the library context, and gives each test a fresh adapter. Tests hang devices under
 * the library root with Add and address them by their unique id, which the adapter takes as its
 * device id. Some tests check what the adapter returns, such as translated names, attribute reads,
 * child sets and controller parents; others check library state it changes, such as timed-out
 * targets and the flash flag.
 */
#include "os_common/hal/storageApiExtension.h"
#include "fixtures/collectingSink.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiKivo.h"
#include "os_common/installer/libraryContext.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/library.h"
#include "storage_library/core/testTree.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using hal::StorageApiKivo;
using Core::AttributePair;
using Core::DevicePtr;

namespace {

// Each test starts from a library as it is at load, so that the tests see
// the same registry and root in any order (ctest runs each in its own
// process as well).
class StorageApiKivoTest : public ::testing::Test {
protected:
    // The log and adapter members are built before this body runs; the body then clears process
    // state and test classes and publishes the log so library messages land in it.
    StorageApiKivoTest()
    {
        Core::resetProcessState();
        TestTree::resetTestClasses();
        VelaComponent::LibraryContext::Publish(&log, nullptr, nullptr);
    }
    ~StorageApiKivoTest() override
    {
        // The adapter goes first, while the log is still published, and the process state is
        // cleared last so the next test starts from load state.
        adapter.reset();
        VelaComponent::LibraryContext::Withdraw();
        Core::resetProcessState();
        TestTree::resetTestClasses();
    }

    // Adds a device below the parent (the root when empty) and returns it.
    DevicePtr Add(const DevicePtr& parent, Core::Device* device,
                  const std::vector<std::pair<std::string, std::string>>& attributes = {})
    {
        // The pointer takes ownership of the raw device passed in.
        DevicePtr created(device);
        // Attributes are set before the device joins its parent, so it is attached already
        // carrying them.
        for (const auto& attribute : attributes) {
            created->setAttribute(AttributePair(attribute.first, attribute.second));
        }
        (parent ? parent : adapter->FindLibraryDevice(""))->AddDevice(created);
        return created;
    }
    // The unique id attribute is the text the adapter methods accept as a device id.
    static std::string Id(const DevicePtr& device) { return device->getAttributeString(ATTR_NAME_UNIQUE_ID); }

    // Collects what the library context logs; a failed controller-parent search is checked against
    // its text.
    VelaTest::CollectingSink log;
    std::unique_ptr<StorageApiKivo> adapter{new StorageApiKivo()};
};

TEST_F(StorageApiKivoTest, TranslatesIdentifiersAndLibraryNames)
{
    StorageApiKivo& a = *adapter;
    struct Case {
        std::string text;
        std::string expected;
    };
    // Qualified identifiers with a library counterpart map to it, library names pass through
    // unchanged, qualified names with no counterpart come back as given, and the empty string
    // stays empty. Two identifiers map to the one marketing-name text.
    const Case cases[] = {
        {"::hal::STORAGE_API::CtrlAttrSlot", "ATTR_NAME_SLOT"},
        {"ATTR_NAME_SLOT", "ATTR_NAME_SLOT"},
        {"::hal::STORAGE_API::CtrlAttrPendingControllerModeValueMixed",
         "::hal::STORAGE_API::CtrlAttrPendingControllerModeValueMixed"},
        {"::hal::STORAGE_API::CtrlAttrImmediate", "::hal::STORAGE_API::CtrlAttrImmediate"},
        {"", ""},
        {"::hal::STORAGE_API::CtrlAttrNameType", "ATTR_VALUE_TYPE_ARRAY_CONTROLLER"},
        {"::hal::STORAGE_API::ArrayAttrType", "ATTR_VALUE_TYPE_ARRAY"},
        {"::hal::STORAGE_API::CtrlAttrMarketName", "ATTR_NAME_MARKETING_NAME"},
        {"::hal::STORAGE_API::SEPAttrMarketName", "ATTR_NAME_MARKETING_NAME"},
        {"::hal::STORAGE_API::PhysicalDriveAttrFirmware", "ATTR_NAME_FIRMWARE_REVISION"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.TranslateAttributeName(c.text), c.expected) << c.text;
    }
    // The members hold translated text, but ArrayAttrType keeps its qualified name even though
    // translating that name gives ATTR_VALUE_TYPE_ARRAY.
    EXPECT_EQ(a.CtrlAttrNameType, "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
    EXPECT_EQ(a.AttrType, "ATTR_NAME_TYPE");
    EXPECT_EQ(a.ArrayAttrNameType, "ATTR_VALUE_TYPE_ARRAY");
    EXPECT_EQ(a.ArrayAttrType, "::hal::STORAGE_API::ArrayAttrType");
    EXPECT_EQ(a.CtrlCacheAttrStatusValueOk, "ATTR_VALUE_CACHE_STATUS_OK");
    // All nine status-OK members share one library value, unlike the cache status member above.
    for (const std::string* ok : {&a.CtrlAttrStatusValueOk, &a.HbaAttrStatusValueOk, &a.DriveCageAttrStatusValueOk,
                                  &a.ExpanderAttrStatusValueOk, &a.EnclosureAttrStatusValueOk, &a.SEPAttrStatusValueOk,
                                  &a.ArrayAttrStatusValueOk, &a.LunAttrStatusValueOk,
                                  &a.PhysicalDriveAttrStatusValueOk}) {
        EXPECT_EQ(*ok, "ATTR_VALUE_STATUS_OK");
    }
    std::string text;
    // LookupIdentifier takes the bare name without its namespace and fills text. It succeeds for
    // CtrlAttrImmediate too, handing back the qualified name because no library name exists.
    ASSERT_TRUE(a.LookupIdentifier("CtrlAttrFirmware", text));
    EXPECT_EQ(text, "ATTR_NAME_FIRMWARE_VERSION");
    ASSERT_TRUE(a.LookupIdentifier("AttrType", text));
    EXPECT_EQ(text, "ATTR_NAME_TYPE");
    ASSERT_TRUE(a.LookupIdentifier("CtrlAttrImmediate", text));
    EXPECT_EQ(text, "::hal::STORAGE_API::CtrlAttrImmediate");
}

TEST_F(StorageApiKivoTest, TableCountsAndEveryTextIsInTheVocabulary)
{
    std::set<std::string> texts;
    std::size_t values = 0;
    std::size_t unchecked = 0;
    // A set is used so the membership check below is a plain count of 0 or 1.
    const std::set<std::string> vocabulary(Core::vocabulary, Core::vocabulary + Core::vocabularySize);
    for (std::size_t i = 0; i < StorageApiKivo::kTranslationRowCount; ++i) {
        const StorageApiKivo::TranslationRow& row = StorageApiKivo::TranslationTable()[i];
        // Texts go into a set, so rows that share a library text, such as the two marketing names,
        // count once toward 117.
        texts.insert(row.libraryText);
        values += row.isValue ? 1 : 0;
        unchecked += row.checkText ? 0 : 1;
        // Every row's text must be a vocabulary word; the row identifier is printed on failure.
        EXPECT_EQ(vocabulary.count(row.libraryText), 1u) << row.identifier;
    }
    EXPECT_EQ(texts.size(), 117u);
    EXPECT_EQ(values, 64u);
    EXPECT_EQ(unchecked, 10u);
}

TEST_F(StorageApiKivoTest, ExternalIdentifiersAreNotLibraryAttributes)
{
    StorageApiKivo& a = *adapter;
    // The adapter classes these member texts as external, even though the qualified firmware name
    // translates to a library name.
    for (const std::string& text : {a.PhysicalDriveAttrFirmware, a.PhysicalDriveAttrVendorValueZV,
                                    a.CtrlAttr4KiBMuvra}) {
        EXPECT_TRUE(a.IsExternalAttribute(text)) << text;
        EXPECT_FALSE(a.IsLibraryAttribute(text)) << text;
    }
    // The library name itself, CtrlAttrSlot's text and the empty string all count as library
    // attributes and not external ones.
    for (const std::string& text : {std::string("ATTR_NAME_FIRMWARE_REVISION"), a.CtrlAttrSlot, std::string()}) {
        EXPECT_FALSE(a.IsExternalAttribute(text)) << text;
        EXPECT_TRUE(a.IsLibraryAttribute(text)) << text;
    }
}

TEST_F(StorageApiKivoTest, ReadsAttributesOfDevicesByHalId)
{
    // The stored slot "  3\t" reads back trimmed as "3", and the whitespace-only firmware reads
    // back as empty.
    DevicePtr controller = Add(DevicePtr(), new TestTree::TestController(3),
                               {{ATTR_NAME_SLOT, "  3\t"}, {ATTR_NAME_FIRMWARE_VERSION, "   "}});
    const std::string id = Id(controller);
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrSlot), "3");
    EXPECT_EQ(adapter->GetAttribute(id, "ATTR_NAME_SLOT"), "3");
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrFirmware), "");
    // The type comes from the test controller class, not from an attribute set here.
    EXPECT_EQ(adapter->GetAttribute(id, adapter->AttrType), "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrImmediate), "");
    // An unknown id yields an empty string rather than an error.
    EXPECT_EQ(adapter->GetAttribute("no such device", adapter->CtrlAttrSlot), "");
    // The empty id is the library root.
    EXPECT_EQ(adapter->GetAttribute("", adapter->AttrType), "ATTR_VALUE_TYPE_MOD_ROOT");
}

TEST_F(StorageApiKivoTest, WalksChildrenTypesAndAssociations)
{
    DevicePtr controller = Add(DevicePtr(), new TestTree::TestController(0));
    DevicePtr first = Add(controller, new TestTree::TestDrive(1));
    DevicePtr second = Add(controller, new TestTree::TestDrive(2));
    // Overriding the type makes this second test controller a host bus adapter.
    DevicePtr hba = Add(DevicePtr(), new TestTree::TestController(1), {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA}});

    EXPECT_TRUE(adapter->DeviceExists(""));
    EXPECT_TRUE(adapter->DeviceExists(Id(second)));
    EXPECT_FALSE(adapter->DeviceExists("MR:9:C9"));

    // With no type, only direct children are returned, so the drives below the controller are
    // absent.
    EXPECT_EQ(adapter->GetChildIds("", ""), (std::set<std::string>{Id(controller), Id(hba)}));
    std::set<std::string> ids{"kept"};
    // This overload adds into the caller's set without clearing it, so "kept" survives.
    adapter->GetChildIds(Id(controller), "", ids);
    EXPECT_EQ(ids, (std::set<std::string>{"kept", Id(first), Id(second)}));
    // A typed search covers the subtree, the device itself included.
    EXPECT_EQ(adapter->GetChildIds("", adapter->PhysicalDriveAttrNameType),
              (std::set<std::string>{Id(first), Id(second)}));
    EXPECT_EQ(adapter->GetChildIds(Id(controller), adapter->CtrlAttrNameType),
              (std::set<std::string>{Id(controller)}));
    EXPECT_TRUE(adapter->GetChildIds("MR:9:C9", "").empty());

    // The association lists the first drive twice; the returned set holds it once.
    Common::shared_ptr<Core::DeviceAssociation> data(new Core::DeviceAssociation(ASSOCIATION_DATA_DRIVE));
    data->AddDevice(first);
    data->AddDevice(second);
    data->AddDevice(first);
    controller->AddAssociation(data);
    std::set<std::string> associated{"kept"};
    adapter->GetAssociatedIds(Id(controller), associated);
    EXPECT_EQ(associated, (std::set<std::string>{"kept", Id(first), Id(second)}));
    // A device without associations gives an empty set.
    EXPECT_TRUE(adapter->GetAssociatedIds(Id(hba)).empty());
}

TEST_F(StorageApiKivoTest, FindsTheControllerParent)
{
    DevicePtr controller = Add(DevicePtr(), new TestTree::TestController(0));
    DevicePtr drive = Add(controller, new TestTree::TestDrive(1));
    DevicePtr hba = Add(DevicePtr(), new TestTree::TestController(1), {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA}});
    DevicePtr hbaDrive = Add(hba, new TestTree::TestDrive(4));
    // An array controller above wins over a nearer host bus adapter.
    DevicePtr innerHba = Add(controller, new TestTree::TestController(2), {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA}});
    DevicePtr innerDrive = Add(innerHba, new TestTree::TestDrive(6));

    EXPECT_EQ(adapter->FindControllerParent(Id(controller)), controller);
    EXPECT_EQ(adapter->FindControllerParent(Id(drive)), controller);
    EXPECT_EQ(adapter->FindControllerParent(Id(hbaDrive)), hba);
    EXPECT_EQ(adapter->FindControllerParent(Id(innerHba)), controller);
    EXPECT_EQ(adapter->FindControllerParent(Id(innerDrive)), controller);
    // None of the successful searches above logs anything.
    EXPECT_TRUE(log.text_.empty());
    // The root has no controller parent: the result is null and the message ends with the empty
    // id.
    EXPECT_FALSE(adapter->FindControllerParent(""));
    EXPECT_EQ(log.text_, "Failed to find a controller parent for device \n");
}

TEST_F(StorageApiKivoTest, RefreshOfAnUnknownDeviceRaises)
{
    // Refresh and re-enumeration of an id the tree lacks both throw, while refreshing the tree
    // with only the root present does not.
    EXPECT_THROW(adapter->RefreshDevice("MR:9:C9"), StorageApiKivo::FailedInitializeLibraryException);
    EXPECT_THROW(adapter->ReenumerateDevice("MR:9:C9"), StorageApiKivo::FailedInitializeLibraryException);
    EXPECT_NO_THROW(adapter->RefreshDeviceTree());
}

// The component begins the command passes through the adapter, and marks a
// flash's own commands; the adapter's refreshes and re-enumerations of
// devices and a node's refresh of its descendants run in the pass they are
// part of and forget no device that timed out in it.
TEST_F(StorageApiKivoTest, OnlyTheComponentBeginsACommandPass)
{
    const DevicePtr controller = Add(DevicePtr(), new TestTree::TestController(0));
    const DevicePtr drive = Add(controller, new TestTree::TestDrive(1));
    // The nodes wrap ids and the adapter; linking the drive node under the controller node gives
    // RefreshDescendants a descendant to reach.
    hal::DeviceBase controllerNode(Id(controller), adapter.get());
    hal::DeviceBase driveNode(Id(drive), adapter.get());
    controllerNode.AddChild(&driveNode);
    // The target noted as timed out in each pass.
    const std::string dead = "PCI\\VEN_1E5A&DEV_0610\\4&2\n";
    const struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"refresh of the tree", [&] { adapter->RefreshDeviceTree(); }},
        {"refresh of a device", [&] { adapter->RefreshDevice(Id(drive)); }},
        {"refresh of a node's descendants", [&] { controllerNode.RefreshDescendants(); }},
        {"re-enumeration of a device", [&] { adapter->ReenumerateDevice(Id(drive)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a pass, notes the timeout, then runs the operation; the error must still
        // be recorded afterwards, so none of these operations opens a pass of its own.
        adapter->BeginCommandPass();
        Core::SysMod::NoteTimedOutTarget(dead, ERROR_SEM_TIMEOUT);
        c.run();
        EXPECT_EQ(Core::SysMod::TimedOutTargetError(dead), static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
    }
    // Only a new pass opened through the adapter forgets the timeout, which then reads as 0.
    adapter->BeginCommandPass();
    EXPECT_EQ(Core::SysMod::TimedOutTargetError(dead), 0u);

    // MarkFlashCommands returns the previous flag: false before the first call, then true once it
    // was set.
    EXPECT_FALSE(adapter->MarkFlashCommands(true));
    EXPECT_TRUE(Core::SysMod::AreFlashCommands());
    EXPECT_TRUE(adapter->MarkFlashCommands(false));
    EXPECT_FALSE(Core::SysMod::AreFlashCommands());
}

TEST_F(StorageApiKivoTest, EnablesTheAllowListInTheRegistry)
{
    // The raw command pass-through is enabled only by the adapter.
    EXPECT_EQ(StorageApiKivo::AllowList()[15].operation, std::string(OPERATION_WRITE_SCSI_COMMAND));
    EXPECT_EQ(std::string(StorageApiKivo::AllowList()[36].operation), OPERATION_READ_EXPAND_REBUILD_INFO);
}

TEST(StorageApiKivoCacheTest, TheCacheCreatesOneAdapterPerProcess)
{
    // This test has no fixture, so it clears process state itself at start and end.
    Core::resetProcessState();
    typedef hal::StorageApiExtension<StorageApiKivo> Cache;
    // CreateInstance stores the object it returns; GetInstance hands back that same object, and
    // the object answers attribute reads as the adapter does.
    Cache* created = Cache::CreateInstance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Cache::GetInstance(), created);
    EXPECT_EQ(created->GetAttribute("", created->AttrType), "ATTR_VALUE_TYPE_MOD_ROOT");
    // DestroyInstance drops the stored object, after which GetInstance returns null.
    Cache::DestroyInstance();
    EXPECT_EQ(Cache::GetInstance(), nullptr);
    Core::resetProcessState();
}

} // namespace
