/*
 * Checks hal::DeviceBase nodes built over a ScriptedStorageApi, where each node's kind and
 * attributes come from the scripted interface by id. The fixture registers a controller with an
 * array, two drives and a port under it, and Node keeps every node alive so tests can link raw
 * pointers freely. The tests cover how a host is assigned through children and associates, and
 * which relations are refused. They also cover how DeviceSet orders ids, and how paths and counts,
 * attribute reads and integer parsing work. The last tests cover refresh order, deleting a tree
 * that shares nodes, and unlinking a whole tree.
 */
#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/deviceBase.h"

#include <gtest/gtest.h>

#include <memory>

using hal::DeviceBase;
using hal::DeviceSet;
using hal::StorageApiInterface;
using VelaTest::Ids;
using VelaTest::ScriptedStorageApi;

namespace {

class DeviceBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers c0 with no parent and the others under c0, but only inside the scripted
        // interface. Linking the DeviceBase nodes is left to each test.
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice("a0", "c0", &StorageApiInterface::ArrayAttrNameType);
        api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("d1", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
    }

    // The fixture owns each node through nodes, so pointers stay valid until the fixture is
    // destroyed. More than one node may share an id.
    DeviceBase* Node(const std::string& id, StorageApiInterface* hw)
    {
        nodes.push_back(std::make_unique<DeviceBase>(id, hw));
        return nodes.back().get();
    }
    DeviceBase* Node(const std::string& id) { return Node(id, &api); }

    ScriptedStorageApi api;
    std::vector<std::unique_ptr<DeviceBase>> nodes;
};

TEST_F(DeviceBaseTest, ConstructionSetsHostForHostKindsOnly)
{
    DeviceBase* controller = Node("c0");
    DeviceBase* drive = Node("d0");
    DeviceBase root("", nullptr);
    // A controller is its own host from construction. A drive gets one only through links, and the
    // empty-id root with a null interface has the Unknown type and no host.
    EXPECT_EQ(controller->GetHost(), controller);
    EXPECT_EQ(drive->GetHost(), nullptr);
    EXPECT_EQ(root.GetHost(), nullptr);
    EXPECT_TRUE(root.IsType(hal::Unknown));
    EXPECT_EQ(controller->GetParent(), nullptr);
}

TEST_F(DeviceBaseTest, HostRuleThroughChildrenAndAssociates)
{
    DeviceBase* controller = Node("c0");
    DeviceBase* array = Node("a0");
    DeviceBase* drive = Node("d0");
    controller->AddChild(array);
    array->AddChild(drive);
    // The host passes down through AddChild, so the grandchild drive reaches the controller
    // through the array.
    EXPECT_EQ(array->GetHost(), controller);
    EXPECT_EQ(drive->GetHost(), controller);
    EXPECT_EQ(drive->GetParent(), array);

    // An associate keeps its parent but takes the associating node's host.
    api.AddDevice("c1", "", &StorageApiInterface::CtrlAttrNameType);
    DeviceBase* otherController = Node("c1");
    DeviceBase* port = Node("p0");
    // Associating a node that has no parent makes the associating node its parent.
    otherController->AddAssociate(port);
    EXPECT_EQ(port->GetParent(), otherController);
    controller->AddAssociate(port);
    EXPECT_EQ(port->GetParent(), otherController);
    EXPECT_EQ(port->GetHost(), controller);
}

TEST_F(DeviceBaseTest, RejectedRelationsRaiseAndChangeNothing)
{
    DeviceBase* controller = Node("c0");
    DeviceBase* drive = Node("d0");
    DeviceBase* sameId = Node("c0");
    EXPECT_THROW(controller->AddChild(nullptr), DeviceBase::InvalidNullPointerException);
    EXPECT_THROW(controller->AddAssociate(nullptr), DeviceBase::InvalidNullPointerException);
    EXPECT_THROW(controller->AddChild(controller), DeviceBase::RecursiveParentChildException);
    // sameId is a distinct object that shares the id c0. The recursion check therefore compares
    // ids, not pointers.
    EXPECT_THROW(controller->AddAssociate(sameId), DeviceBase::RecursiveParentChildException);
    try {
        controller->AddChild(sameId);
        FAIL();
    } catch (const DeviceBase::RecursiveParentChildException& e) {
        EXPECT_EQ(e.GetDetail(), "Recursive loop parent<->child device c0");
    }
    controller->AddChild(drive);
    DeviceBase* secondDrive = Node("d0");
    try {
        controller->AddChild(secondDrive);
        FAIL();
    } catch (const DeviceBase::DuplicateChildException& e) {
        EXPECT_EQ(e.GetDetail(), "Adding second child device ID d0 to device c0");
        // what() is the exception's fixed text, then a newline and a tab, then the detail.
        EXPECT_STREQ(e.what(), "Trying to add duplicate child device\n\tAdding second child device ID d0 to device c0");
    }
    // The refused child is left unlinked, and the controller still has only its first child.
    EXPECT_EQ(secondDrive->GetParent(), nullptr);
    EXPECT_EQ(controller->GetChildren().size(), 1u);

    // The same associate twice is kept once, silently.
    DeviceBase* port = Node("p0");
    drive->AddAssociate(port);
    drive->AddAssociate(port);
    EXPECT_EQ(drive->GetAssociates().size(), 1u);
}

TEST_F(DeviceBaseTest, SetsOrderByUnsignedBytesAndRefuseNull)
{
    DeviceSet set;
    for (const char* id : {"B", "a", "AB", "A", "\xE9"}) {
        set.insert(Node(id));
    }
    // Ids compare as unsigned bytes. Upper case sorts before lower case, "A" sorts before "AB",
    // and 0xE9 sorts last because 233 is greater than the 97 of 'a'.
    EXPECT_EQ(Ids(set), (std::vector<std::string>{"A", "AB", "B", "a", "\xE9"}));
    // A second node with id "A" counts as equal and is not inserted.
    EXPECT_FALSE(set.insert(Node("A")).second);
    EXPECT_THROW(set.insert(nullptr), UniqueInterface::compare_ptr::InvalidNullIDPointer);
}

TEST_F(DeviceBaseTest, PathsAndCounts)
{
    DeviceBase root("", nullptr);
    DeviceBase* controller = Node("c0");
    DeviceBase* drive = Node("d0");
    DeviceBase* port = Node("p0");
    // The root's empty id adds nothing but the leading slash, and an unlinked node's path is just
    // its own id.
    EXPECT_EQ(root.GetPath(), "/");
    EXPECT_EQ(drive->GetPath(), "/d0");
    root.AddChild(controller);
    controller->AddChild(drive);
    drive->AddAssociate(port);
    EXPECT_EQ(drive->GetPath(), "/c0/d0");
    // The port's parent became the drive when it was associated, so its path runs through the
    // drive.
    EXPECT_EQ(port->GetPath(), "/c0/d0/p0");
    // CountNodes counts the node and its descendants but not associates. The drive counts 1
    // despite its port, and the root counts itself, c0 and d0 for 3.
    EXPECT_EQ(drive->CountNodes(), 1);
    EXPECT_EQ(root.CountNodes(), 3);
    root.DisassociateTree();
}

TEST_F(DeviceBaseTest, AttributesReadThroughTheInterface)
{
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrBay, "12");
    DeviceBase* drive = Node("d0");
    EXPECT_EQ(drive->GetAttribute(api.PhysicalDriveAttrBay), "12");
    EXPECT_EQ(drive->GetAttribute(api.PhysicalDriveAttrBay.c_str()), "12");
    // The name is read only up to the embedded NUL, so the trailing "x" does not change the
    // lookup.
    EXPECT_EQ(drive->GetAttributeByName(api.PhysicalDriveAttrBay + std::string(1, '\0') + "x"), "12");
    EXPECT_EQ(hal::GetAttributeAsInt(*drive, api.PhysicalDriveAttrBay), 12);
    // An unset attribute reads as 0.
    EXPECT_EQ(hal::GetAttributeAsInt(*drive, api.PhysicalDriveAttrBox), 0);
    // Numbers read as a stream reads a decimal int.
    const struct {
        const char* text;
        int value;
    } numbers[] = {
        {" \t\n+7", 7},          {"-12abc", -12},          {"007", 7},
        {"abc", 0},               {"-", 0},                 {"- 5", 0},
        {"0x1F", 0},              {"2147483647", 2147483647}, {"2147483648", 0},
        {"-2147483648", -2147483647 - 1}, {"-2147483649", 0}, {"99999999999999999999", 0},
    };
    for (const auto& number : numbers) {
        api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrBox, number.text);
        EXPECT_EQ(hal::GetAttributeAsInt(*drive, api.PhysicalDriveAttrBox), number.value) << number.text;
    }
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrBox, "");
    EXPECT_EQ(drive->GetAttribute(api.PhysicalDriveAttrBox), "");
    DeviceBase root("", nullptr);
    // Reading an attribute through a node with a null interface throws rather than returning
    // empty.
    EXPECT_THROW(root.GetAttribute(api.AttrType), DeviceBase::UseOfNullInterfaceException);
}

TEST_F(DeviceBaseTest, RefreshDescendantsBottomUpThenAssociates)
{
    api.AddDevice("x", "d0", &StorageApiInterface::PortAttrNameType);
    DeviceBase* array = Node("a0");
    DeviceBase* drive = Node("d0");
    DeviceBase* grandchild = Node("x");
    DeviceBase* port = Node("p0");
    array->AddChild(drive);
    drive->AddChild(grandchild);
    array->AddAssociate(port);
    array->RefreshDescendants();
    // Descendants are refreshed bottom-up, x before d0, then associates; the array itself is not
    // in the list.
    EXPECT_EQ(api.RefreshedDevices(), (std::vector<std::string>{"x", "d0", "p0"}));

    // An id the interface no longer knows stops the walk.
    api.RemoveDevice("p0");
    EXPECT_THROW(array->RefreshDescendants(), ScriptedStorageApi::UnknownDeviceException);
}

TEST_F(DeviceBaseTest, DeleteTreeDeletesSharedNodesOnce)
{
    DeviceBase root("", nullptr);
    // These nodes are created with new because DeleteTree deletes them itself.
    auto* controller = new DeviceBase("c0", &api);
    auto* array = new DeviceBase("a0", &api);
    auto* drive = new DeviceBase("d0", &api);
    auto* orphanAssociate = new DeviceBase("p0", &api);
    root.AddChild(controller);
    controller->AddChild(array);
    controller->AddChild(drive);
    array->AddAssociate(drive);       // child of one node, associate of another
    drive->AddAssociate(orphanAssociate);  // reachable only as an associate
    EXPECT_THROW(drive->DeleteTree(), DeviceBase::NonRootTreeDeleteException);
    EXPECT_THROW(drive->DisassociateTree(), DeviceBase::NonRootTreeDeleteException);
    // Both refused calls on the non-root drive left the controller's children in place.
    EXPECT_EQ(controller->GetChildren().size(), 2u);
    root.DeleteTree();  // the sanitizer reports a double delete or a leak
    EXPECT_TRUE(root.GetChildren().empty());
}

TEST_F(DeviceBaseTest, DisassociateTreeUnlinksEveryNode)
{
    DeviceBase root("", nullptr);
    DeviceBase* controller = Node("c0");
    DeviceBase* drive = Node("d0");
    DeviceBase* port = Node("p0");
    root.AddChild(controller);
    controller->AddChild(drive);
    drive->AddAssociate(port);
    // The returned set holds every linked node but not the root, and each of them ends with no
    // links left.
    DeviceSet all = root.DisassociateTree();
    EXPECT_EQ(Ids(all), (std::vector<std::string>{"c0", "d0", "p0"}));
    for (DeviceBase* node : all) {
        EXPECT_EQ(node->GetParent(), nullptr);
        EXPECT_EQ(node->GetHost(), nullptr);
        EXPECT_TRUE(node->GetChildren().empty());
        EXPECT_TRUE(node->GetAssociates().empty());
    }
    EXPECT_TRUE(root.GetChildren().empty());
}

} // namespace
