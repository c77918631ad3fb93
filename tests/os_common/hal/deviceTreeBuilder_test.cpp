/*
 * Checks DeviceTreeBuilder<FlashDevice>, which enumerates the scripted storage API and builds or
 * rebuilds a tree of FlashDevice nodes under an empty-id root. Each builder gets the API and a
 * RetiredNodes set. Build re-enumerates once, creates a node class chosen by the device's kind,
 * and reuses existing nodes whose ids survive. Vanished nodes move into the retired set, where
 * they stay usable. Associates are linked after the containment tree is in place. The tests also
 * cover duplicate and self-parented devices, failed rebuilds and null interfaces, and a SystemRoot
 * that owns the whole cycle.
 */
#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/deviceTreeBuilder.h"
#include "os_common/hal/systemRoot.h"

#include <gtest/gtest.h>

using hal::DeviceBase;
using hal::DeviceSet;
using hal::DeviceTreeBuilder;
using hal::FlashDevice;
using hal::FlashDeviceBase;
using hal::StorageApiInterface;
using VelaTest::Ids;
using VelaTest::ScriptedStorageApi;
typedef DeviceTreeBuilder<FlashDevice> Builder;

namespace {

// Linear search of direct children only. It returns nullptr when the id is absent, which the tests
// use to check that a node was removed.
DeviceBase* Child(const DeviceBase& node, const std::string& id)
{
    for (DeviceBase* child : node.GetChildren()) {
        if (child->GetId() == id) {
            return child;
        }
    }
    return nullptr;
}

class DeviceTreeBuilderTest : public ::testing::Test {
protected:
    // Each test adds further devices before its first Build. Devices added here exist from the
    // start: top-level c0 with drives d0 and d1.
    DeviceTreeBuilderTest()
    {
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("d1", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
    }
    // DeleteTree runs in the destructor body, while api and retired are still alive; members are
    // destroyed only afterwards, in reverse order of declaration.
    ~DeviceTreeBuilderTest() override { root.DeleteTree(); }

    ScriptedStorageApi api{true};
    FlashDeviceBase root{"", nullptr};
    hal::RetiredNodes retired;
};

// A single Build re-enumerates exactly once. A controller and a CSMI HBA both become Ctrl nodes, a
// drive a Disk and an SEP an SEP. The VelaArray adapter kind and an empty kind fall back to plain
// FlashDeviceBase nodes.
TEST_F(DeviceTreeBuilderTest, FirstBuildCreatesNodesOfTheRightKind)
{
    api.AddDevice("s0", "c0", &StorageApiInterface::SEPAttrNameType);
    api.AddDevice("x0", "c0", &StorageApiInterface::HbaAttrAdapterTypeValueVelaArray);
    api.AddDevice("e0", "c0", "");
    api.AddDevice("h0", "", &StorageApiInterface::HbaAttrAdapterTypeValueCsmi);
    Builder builder(&api, retired);
    builder.Build(root);
    EXPECT_EQ(api.ReenumerateTreeCount(), 1u);
    EXPECT_EQ(Ids(root.GetChildren()), (std::vector<std::string>{"c0", "h0"}));
    DeviceBase* controller = Child(root, "c0");
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(dynamic_cast<FlashDevice::Ctrl*>(controller), nullptr);
    EXPECT_NE(dynamic_cast<FlashDevice::Ctrl*>(Child(root, "h0")), nullptr);
    EXPECT_EQ(Ids(controller->GetChildren()), (std::vector<std::string>{"d0", "d1", "e0", "s0", "x0"}));
    EXPECT_NE(dynamic_cast<FlashDevice::Disk*>(Child(*controller, "d0")), nullptr);
    EXPECT_NE(dynamic_cast<FlashDevice::SEP*>(Child(*controller, "s0")), nullptr);
    for (const char* plain : {"x0", "e0"}) {
        DeviceBase* node = Child(*controller, plain);
        EXPECT_NE(dynamic_cast<FlashDeviceBase*>(node), nullptr);
        EXPECT_EQ(dynamic_cast<FlashDevice::Ctrl*>(node), nullptr);
        EXPECT_EQ(dynamic_cast<FlashDevice::Disk*>(node), nullptr);
    }
    // A drive's host is the controller above it, and every node created here carries the builder's
    // API as its hardware interface.
    EXPECT_EQ(Child(*controller, "d0")->GetHost(), controller);
    EXPECT_EQ(Child(*controller, "d0")->GetHwInterface(), &api);
}

// A rebuild keeps the same objects for surviving ids, together with their state (takesEffect,
// logText) and parent. d1, removed at the second enumeration, goes to the retired set with no
// parent or host. It still answers attribute reads with "" and keeps its own state.
TEST_F(DeviceTreeBuilderTest, RebuildReusesSurvivorsAndRetiresVanishedDevices)
{
    Builder(&api, retired).Build(root);
    auto* controller = dynamic_cast<FlashDeviceBase*>(Child(root, "c0"));
    auto* kept = dynamic_cast<FlashDevice::Disk*>(Child(*controller, "d0"));
    auto* gone = dynamic_cast<FlashDevice::Disk*>(Child(*controller, "d1"));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(gone, nullptr);
    kept->SetTakesEffect(1, true);
    kept->Write("flashed\n");
    gone->SetTakesEffect(1, true);

    // The removal takes effect only at the next enumeration, so the tree built above still
    // contains d1.
    api.RemoveAtReenumerate("d1");
    Builder(&api, retired).Build(root);
    EXPECT_EQ(Child(root, "c0"), controller);
    EXPECT_EQ(Child(*controller, "d0"), kept);
    EXPECT_EQ(Child(*controller, "d1"), nullptr);
    EXPECT_EQ(kept->takesEffect, 1);
    EXPECT_EQ(kept->logText, "flashed\n");
    EXPECT_EQ(kept->GetParent(), controller);
    // The vanished drive's node is out of the tree but still safe to use.
    EXPECT_EQ(retired.Size(), 1u);
    EXPECT_TRUE(retired.Contains(gone));
    EXPECT_EQ(gone->GetParent(), nullptr);
    EXPECT_EQ(gone->GetHost(), nullptr);
    EXPECT_EQ(gone->GetAttribute(api.PhysicalDriveAttrSerialNumber), "");
    EXPECT_EQ(gone->takesEffect, 1);
    // The count includes the root: root, c0 and d0.
    EXPECT_EQ(root.CountNodes(), 3);
}

// c2 is both a top-level device and a child of c1. c1 is expanded first and places c2 under
// itself, so meeting c2 again at the top throws, with the path of the earlier placement in the
// detail.
TEST_F(DeviceTreeBuilderTest, DuplicateControllerIsRefused)
{
    api.AddDevice("c1", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddDevice("c2", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddChildLink("c1", "c2");
    Builder builder(&api, retired);
    try {
        builder.Build(root);
        FAIL();
    } catch (const Builder::DuplicateDeviceException& e) {
        EXPECT_EQ(e.GetDetail(), "Duplicate Device: //c2 already in tree @ /c1/c2");
        EXPECT_EQ(e.GetMessage(), "Device appears more than once in tree");
    }
    // What was placed stays in the tree; nothing leaks (sanitizer).
    ASSERT_NE(Child(root, "c1"), nullptr);
    EXPECT_NE(Child(*Child(root, "c1"), "c2"), nullptr);
}

// When the duplicate is found after the old nodes have been re-placed, nothing is retired and d1
// keeps its identity.
TEST_F(DeviceTreeBuilderTest, FailedRebuildRetiresUnplacedNodes)
{
    Builder(&api, retired).Build(root);
    DeviceBase* d1 = Child(*Child(root, "c0"), "d1");
    api.AddDevice("c1", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddChildLink("c0", "c1");
    // c0 is expanded first and takes c1; reaching c1 at the top fails.
    EXPECT_THROW(Builder(&api, retired).Build(root), Builder::DuplicateDeviceException);
    EXPECT_EQ(retired.Size(), 0u);
    EXPECT_EQ(Child(*Child(root, "c0"), "d1"), d1);

    // A failure before anything is placed retires every node of the old tree.
    api.AddDevice("a0", "", &StorageApiInterface::ArrayAttrNameType);
    // a0 listed as its own child makes the build fail with a recursion error. In that case the
    // root ends up holding only a0, and the four earlier nodes go to the retired set, d1 among
    // them.
    api.AddChildLink("a0", "a0");
    api.RemoveDevice("c1");
    EXPECT_THROW(Builder(&api, retired).Build(root), DeviceBase::RecursiveParentChildException);
    EXPECT_EQ(Ids(root.GetChildren()), (std::vector<std::string>{"a0"}));
    EXPECT_EQ(retired.Size(), 4u);  // c0, d0, d1 and c1
    EXPECT_TRUE(retired.Contains(d1));
}

// d0 becomes a child of both a0 and c0 and stays one node. Its parent is the later lister, c0,
// because c0's children are expanded in ascending id order and d0 comes after a0.
TEST_F(DeviceTreeBuilderTest, DevicesReachedTwice)
{
    // A drive listed under two parents ends under the later one.
    api.AddDevice("a0", "c0", &StorageApiInterface::ArrayAttrNameType);
    api.AddChildLink("a0", "d0");
    Builder(&api, retired).Build(root);
    DeviceBase* controller = Child(root, "c0");
    DeviceBase* drive = Child(*controller, "d0");
    EXPECT_EQ(Child(*Child(*controller, "a0"), "d0"), drive);
    EXPECT_EQ(drive->GetParent(), controller);  // c0 lists d0 after a0
    // A device with children reached twice fails at its first child.
    api.AddDevice("x", "d1", &StorageApiInterface::PortAttrNameType);
    api.AddChildLink("a0", "d1");
    EXPECT_THROW(Builder(&api, retired).Build(root), DeviceBase::DuplicateChildException);
}

// Associates are reported in ascending id order, for example d1 gives d0, p0. Associating a node
// does not change its parent in the containment tree.
TEST_F(DeviceTreeBuilderTest, AssociatesAreLinkedAfterTheContainmentTree)
{
    api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
    api.Associate("d0", "p0");
    api.Associate("d1", "p0");
    api.Associate("d1", "d0");
    Builder(&api, retired).Build(root);
    DeviceBase* controller = Child(root, "c0");
    DeviceBase* d0 = Child(*controller, "d0");
    DeviceBase* d1 = Child(*controller, "d1");
    DeviceBase* port = Child(*controller, "p0");
    EXPECT_EQ(Ids(d1->GetAssociates()), (std::vector<std::string>{"d0", "p0"}));
    EXPECT_EQ(Ids(d0->GetAssociates()), (std::vector<std::string>{"p0"}));
    EXPECT_EQ(port->GetParent(), controller);  // an associate keeps its parent
    EXPECT_EQ(d0->GetParent(), controller);
}

// A device with no parent, known only through associations, gets as parent the first node that
// links it. d0 is linked before d1, so the parent is d0. The count of 4 is root, c0, d0 and d1, so
// lun is not counted even though its parent is d0.
TEST_F(DeviceTreeBuilderTest, AssociateOnlyNodeTakesFirstListerAsParent)
{
    api.AddDetachedDevice("lun", &StorageApiInterface::LunAttrNameType);
    api.Associate("d1", "lun");
    api.Associate("d0", "lun");
    Builder(&api, retired).Build(root);
    DeviceBase* controller = Child(root, "c0");
    DeviceBase* d0 = Child(*controller, "d0");
    ASSERT_EQ(d0->GetAssociates().size(), 1u);
    DeviceBase* lun = *d0->GetAssociates().begin();
    EXPECT_EQ(lun->GetId(), "lun");
    EXPECT_EQ(lun->GetParent(), d0);  // d0 is linked first (ascending order)
    EXPECT_EQ(*Child(*controller, "d1")->GetAssociates().begin(), lun);
    EXPECT_EQ(root.CountNodes(), 4);  // reachable only as an associate
    // Rebuilding keeps it; losing the association retires it.
    Builder(&api, retired).Build(root);
    EXPECT_EQ(*Child(*Child(root, "c0"), "d0")->GetAssociates().begin(), lun);
    EXPECT_FALSE(retired.Contains(lun));
    api.Dissociate("d0", "lun");
    Builder(&api, retired).Build(root);
    EXPECT_EQ(*Child(*Child(root, "c0"), "d1")->GetAssociates().begin(), lun);
    EXPECT_FALSE(retired.Contains(lun));
    api.Dissociate("d1", "lun");
    Builder(&api, retired).Build(root);
    EXPECT_TRUE(Child(*Child(root, "c0"), "d0")->GetAssociates().empty());
    EXPECT_TRUE(Child(*Child(root, "c0"), "d1")->GetAssociates().empty());
    EXPECT_TRUE(retired.Contains(lun));
}

// A null interface is rejected in the constructor, both with and without a retired set, before
// Build can touch the existing four-node tree.
TEST_F(DeviceTreeBuilderTest, NullInterfaceLeavesTheTree)
{
    Builder(&api, retired).Build(root);
    EXPECT_THROW(Builder(nullptr, retired), Builder::InvalidNullHwInterfaceException);
    EXPECT_THROW(Builder builder(nullptr), Builder::InvalidNullHwInterfaceException);
    EXPECT_EQ(root.CountNodes(), 4);
}

// SystemRoot owns the root and the retired set and rethrows the builder's null-interface error.
// Five nodes are root, c0, d0, p0 and s0. Removing s0 leaves four and retires one. Leaving the
// block destroys host, which deletes tree and retired nodes.
TEST(SystemRootTest, BuildsAndDeletesTheWholeTree)
{
    ScriptedStorageApi api;
    api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
    api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
    api.AddDevice("s0", "c0", &StorageApiInterface::SEPAttrNameType);
    api.Associate("d0", "p0");
    {
        hal::SystemRoot host;
        EXPECT_THROW(host.BuildDeviceTree(nullptr), hal::DeviceTreeBuilder<FlashDevice>::InvalidNullHwInterfaceException);
        host.BuildDeviceTree(&api);
        EXPECT_EQ(host.GetRoot().CountNodes(), 5);
        api.RemoveAtReenumerate("s0");
        host.BuildDeviceTree(&api);
        EXPECT_EQ(host.GetRoot().CountNodes(), 4);
        EXPECT_EQ(host.GetRetiredNodes().Size(), 1u);
        std::string tree;
        host.PrintTree(tree);
        EXPECT_NE(tree.find("===== ASSOCIATES ====="), std::string::npos);
    }  // every node deleted once (sanitizer)
}

} // namespace
