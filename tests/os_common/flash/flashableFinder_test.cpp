/*
 * Tests the finder that walks a device tree from its root, or only the devices of a given set, and
 * returns the devices that every added filter accepts. Each test may set attributes, then builds
 * the fixture tree and adds filters by pointer. It checks the returned ids and the accepted and
 * rejected sets that each filter keeps. A refusal that sets the status cause drops the node's
 * whole subtree, while one without it drops that node alone.
 */
#include "os_common/flash/flashableFinder.h"

#include "fixtures/flashTestTree.h"
#include "os_common/flash/filter/restrictionFilter.h"
#include "os_common/flash/filter/statusFilters.h"
#include "os_common/xml/file/taskXmlHandler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using hal::StorageApiInterface;
using VelaTest::FlashTestTree;
typedef std::vector<std::string> Ids;

// Refuses the listed ids, with or without the status cause; counts its calls.
class ListFilter : public FilterInterface {
public:
    ListFilter(std::set<std::string> refused, bool statusCause) : refused(std::move(refused)), cause(statusCause) {}
    std::string GetDescription() const override { return "list"; }
    using FilterInterface::IsRejected;
    // Only ever sets statusCause to true and never clears it, so a refusal without cause leaves
    // the caller's flag unchanged.
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override
    {
        // Counts every query, so a node asked twice adds two.
        ++calls;
        if (refused.count(device->GetId()) == 0) {
            return false;
        }
        if (cause) {
            statusCause = true;
        }
        return true;
    }
    std::set<std::string> refused;
    bool cause;
    int calls = 0;
};

class FlashableFinderTest : public testing::Test {
protected:
    // Lays out two controllers: c0 with SAS d0, SATA d1 and s0, and c1 with SAS d2 and s1. Build
    // is left to each test so attributes can be set first.
    void SetUp() override
    {
        tree.Controller("c0");
        tree.Drive("d0", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        tree.Drive("d1", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        tree.Sep("s0", "c0");
        tree.Controller("c1");
        tree.Drive("d2", "c1", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        tree.Sep("s1", "c1");
    }
    // The root node's id is the empty string in the expected lists.
    const hal::DeviceBase* Root() { return &tree.root.GetRoot(); }

    FlashTestTree tree;
};

TEST_F(FlashableFinderTest, WithoutFiltersEveryFlashDevice)
{
    tree.Build();
    FlashableFinder finder;
    // The root (empty id) first.
    EXPECT_EQ(FlashTestTree::Ids(finder.Find(Root())), (Ids{"", "c0", "c1", "d0", "d1", "d2", "s0", "s1"}));
    hal::DeviceSet some{tree.Node("d1"), tree.Node("c1")};
    // A set is not descended: only its own members come back.
    EXPECT_EQ(FlashTestTree::Ids(finder.Find(some)), (Ids{"c1", "d1"}));
}

TEST_F(FlashableFinderTest, StatusCauseRefusesTheWholeSubtree)
{
    // Set before Build so the status filter sees c1 as failed and refuses it with the status
    // cause.
    tree.api.SetAttribute("c1", &StorageApiInterface::CtrlAttrStatus, "FAILED");
    tree.Build();
    VelaComponent::StatusFilter status;
    FlashableFinder finder;
    finder.AddFilter(&status);
    EXPECT_EQ(FlashTestTree::Ids(finder.Find(Root())), (Ids{"c0", "d0", "d1", "s0"}));
    // The root has no interface: refused, its subtree walked all the same.
    EXPECT_EQ(FlashTestTree::Ids(status.GetRejectedDevices()), (Ids{"", "c1", "d2", "s1"}));
    EXPECT_EQ(FlashTestTree::Ids(status.GetAcceptedDevices()), (Ids{"c0", "d0", "d1", "s0"}));
}

TEST_F(FlashableFinderTest, RefusalWithoutCauseLeavesSiblingsAndChildren)
{
    tree.Build();
    ListFilter filter({"c1", "d0"}, false);
    FlashableFinder finder;
    finder.AddFilter(&filter);
    EXPECT_EQ(FlashTestTree::Ids(finder.Find(Root())), (Ids{"c0", "d1", "d2", "s0", "s1"}));
    // The root shows up as rejected although it is not listed, and the call count below shows it
    // is never asked.
    EXPECT_EQ(FlashTestTree::Ids(filter.GetRejectedDevices()), (Ids{"", "c1", "d0"}));

    // With the cause set, refusing c1 also drops d2 and s1, while d0 is now kept.
    ListFilter causing({"c1"}, true);
    FlashableFinder second;
    second.AddFilter(&causing);
    EXPECT_EQ(FlashTestTree::Ids(second.Find(Root())), (Ids{"c0", "d0", "d1", "s0"}));
}

TEST_F(FlashableFinderTest, EveryFilterMustAccept)
{
    tree.Build();
    ListFilter first({}, false);
    ListFilter second({"d1"}, false);
    FlashableFinder finder;
    finder.AddFilter(&first);
    finder.AddFilter(&second);
    const Ids found = FlashTestTree::Ids(finder.Find(Root()));
    EXPECT_EQ(found, (Ids{"c0", "c1", "d0", "d2", "s0", "s1"}));
    // The first filter still records d1 as accepted even though the second filter refuses it
    // overall.
    EXPECT_EQ(first.GetAcceptedDevices().count(tree.Node("d1")), 1u);
    EXPECT_EQ(second.GetRejectedDevices().count(tree.Node("d1")), 1u);

    // The set walk: the same rule, no descent.
    hal::DeviceSet selected{tree.Node("d0"), tree.Node("d1")};
    EXPECT_EQ(FlashTestTree::Ids(finder.Find(selected)), (Ids{"d0"}));
}

TEST_F(FlashableFinderTest, FiltersAreAskedTwicePerNodeAndSetsGrowAcrossRuns)
{
    tree.Build();
    ListFilter filter({"d2"}, false);
    FlashableFinder finder;
    finder.AddFilter(&filter);
    finder.Find(Root());
    // Eight nodes; the root is asked neither question, the others twice.
    EXPECT_EQ(filter.calls, 14);
    // The second filter's sets keep the results of both Find calls: d0 rejected in the first, d1
    // accepted in the second.
    hal::DeviceSet extra{tree.Node("d0")};
    ListFilter other({"d0"}, false);
    FlashableFinder setFinder;
    setFinder.AddFilter(&other);
    setFinder.Find(extra);
    setFinder.Find(hal::DeviceSet{tree.Node("d1")});
    EXPECT_EQ(FlashTestTree::Ids(other.GetRejectedDevices()), (Ids{"d0"}));
    EXPECT_EQ(FlashTestTree::Ids(other.GetAcceptedDevices()), (Ids{"d1"}));
}

TEST_F(FlashableFinderTest, RecursiveRestrictionRefusesTheSubtree)
{
    // A firmware of 1.0 is below the restriction's 2.0, so c1 matches firmware_lt.
    tree.api.SetAttribute("c1", &StorageApiInterface::CtrlAttrFirmware, "1.0");
    tree.Build();
    VelaComponent::TaskXmlHandler task;
    // The restriction's description text becomes the filter's GetDescription, as checked below.
    task.Parse("<task><installation><install><install_caps online='yes'/></install></installation>"
               "<dependencies><description>Old controllers first</description><restrictions>"
               "<expr-recursive operator='firmware_lt'>2.0</expr-recursive>"
               "</restrictions></dependencies></task>");
    VelaComponent::RestrictionFilter restriction(&task);
    FlashableFinder finder;
    finder.AddFilter(&restriction);
    // c1 (1.0) is refused with its whole subtree, although d2's revision
    // ZVD3 passes; s0 reports no firmware and is refused alone.
    EXPECT_EQ(FlashTestTree::Ids(finder.Find(Root())), (Ids{"c0", "d0", "d1"}));
    EXPECT_EQ(restriction.GetRejectedDevices().count(tree.Node("d2")), 1u);
    EXPECT_EQ(restriction.GetDescription(), "Old controllers first");
    EXPECT_EQ(restriction.GetRejectedDevices().count(tree.Node("s1")), 1u);
}

TEST_F(FlashableFinderTest, NullFilterAndNullRootRaise)
{
    FlashableFinder finder;
    try {
        // AddFilter must throw before FAIL is reached.
        finder.AddFilter(nullptr);
        FAIL();
    } catch (const FlashableFinder::NullFilterException& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid NULL pointer to filter");
    }
    try {
        // The cast selects the root-pointer overload of Find rather than the set one.
        finder.Find(static_cast<const hal::DeviceBase*>(nullptr));
        FAIL();
    } catch (const FlashableFinder::InvalidNullDeviceNodeException& e) {
        EXPECT_EQ(e.GetMessage(), "Null pointer to DeviceTreeNode");
    }
}

} // namespace
