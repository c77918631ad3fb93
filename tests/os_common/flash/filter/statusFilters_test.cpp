/*
 * Checks four device filters against a small fixture tree: controller c0 holds a SAS drive, a SATA
 * drive associated with array a0, and a SEP, while controller c1 holds an NVMe drive. Each test
 * sets attributes or values on the fixture API, calls Build(), then asks a filter whether given
 * nodes are rejected. The status filters also report through an out flag whether a node's own or
 * an ancestor's status caused the refusal. The spec filter additionally gathers the devices it
 * refused for not answering.
 */
#include "os_common/flash/filter/statusFilters.h"

#include "fixtures/flashTestTree.h"
#include "storage_library/core/attributeNames.h"

#include <gtest/gtest.h>

namespace {

using hal::StorageApiInterface;
using VelaTest::FlashTestTree;

class StatusFiltersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Layout shared by every test; tests add attributes on top of it and must call Build()
        // themselves before querying nodes.
        tree.Controller("c0");
        tree.Drive("d0", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        tree.Drive("d1", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        tree.Sep("s0", "c0");
        tree.api.AddDevice("a0", "c0", &StorageApiInterface::ArrayAttrNameType);
        // d1 is tied to a0 by association rather than parentage, so a0's status reaches d1 by a
        // different route than c1's status reaches d2.
        tree.api.Associate("d1", "a0");
        tree.Controller("c1");
        tree.Drive("d2", "c1", &StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME);
    }

    // Clears statusCause before each call, so an expectation on it reflects only this call and not
    // a value left from an earlier check.
    bool Rejected(FilterInterface& filter, const std::string& id, bool& statusCause)
    {
        statusCause = false;
        return filter.IsRejected(tree.Node(id), statusCause);
    }

    FlashTestTree tree;
};

TEST_F(StatusFiltersTest, StatusFilterMarksOwnAndAncestorFailuresAsStatusCause)
{
    tree.api.SetAttribute("c1", &StorageApiInterface::CtrlAttrStatus, "FAILED");
    tree.api.SetAttribute("a0", &StorageApiInterface::ArrayAttrStatus, "DEGRADED");
    // Attributes are set before Build() so the built nodes carry them.
    tree.Build();
    VelaComponent::StatusFilter filter;
    bool cause = false;
    EXPECT_FALSE(Rejected(filter, "d0", cause));
    EXPECT_FALSE(cause);
    // Own status.
    EXPECT_TRUE(Rejected(filter, "c1", cause));
    EXPECT_TRUE(cause);
    // An ancestor's status.
    EXPECT_TRUE(Rejected(filter, "d2", cause));
    EXPECT_TRUE(cause);
    // A failed associate refuses the drive alone.
    EXPECT_TRUE(Rejected(filter, "d1", cause));
    EXPECT_FALSE(cause);
    EXPECT_EQ(filter.GetDescription(),
              "Requires device and all attached and associated devices to have \"OK\" status");
}

TEST_F(StatusFiltersTest, PredictiveFailureDriveStillPasses)
{
    tree.api.SetValue("d0", &StorageApiInterface::PhysicalDriveAttrStatus,
                      &StorageApiInterface::PhysicalDriveAttrStatusValuePredictiveFailure);
    tree.Build();
    VelaComponent::StatusFilter filter;
    // A predictive-failure drive status is not treated as a failed status, so the drive is kept.
    EXPECT_FALSE(filter.IsRejected(tree.Node("d0")));
}

TEST_F(StatusFiltersTest, HostStatusFilter)
{
    tree.api.SetAttribute("s0", &StorageApiInterface::SEPAttrStatus, "FAILED");
    tree.api.SetAttribute("c1", &StorageApiInterface::CtrlAttrStatus, "FAILED");
    tree.Build();
    VelaComponent::HostStatusFilter filter;
    bool cause = false;
    EXPECT_FALSE(Rejected(filter, "c0", cause));
    EXPECT_FALSE(Rejected(filter, "d0", cause));
    // A SEP must be OK itself.
    EXPECT_TRUE(Rejected(filter, "s0", cause));
    // A controller that is not OK but still communicates passes...
    EXPECT_FALSE(Rejected(filter, "d2", cause));
    // ... one that does not communicate refuses itself and its drives.
    tree.api.SetValue("c1", &StorageApiInterface::CtrlAttrState,
                      &StorageApiInterface::CtrlAttrStateValueCommunicationError);
    // The state is changed after Build() and the filter is expected to see it, so the refusal
    // follows the controller's communication state rather than its status.
    EXPECT_TRUE(Rejected(filter, "d2", cause));
    EXPECT_TRUE(Rejected(filter, "c1", cause));
    // Unlike StatusFilter, a refusal here leaves the cause flag false.
    EXPECT_FALSE(cause);
    // A node without host.
    hal::FlashDeviceBase orphan("orphan", &tree.api);
    EXPECT_TRUE(filter.IsRejected(&orphan));
    EXPECT_EQ(filter.GetDescription(), "Requires host device and its parent device to have \"OK\" status");
}

TEST_F(StatusFiltersTest, SepZoningFilter)
{
    // s1 differs from s0 only in the product name it is given; with zoning enabled on c0, only s1
    // is refused, and controllers and drives are unaffected.
    tree.Sep("s1", "c0", "Melk 26 Disk Enclosure");
    tree.api.SetValue("c0", &StorageApiInterface::CtrlAttrZoningEnabled,
                      &StorageApiInterface::CtrlAttrZoningEnabledTrue);
    tree.Build();
    VelaComponent::SEPZoningFilter filter;
    EXPECT_TRUE(filter.IsRejected(tree.Node("s1")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("s0")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("c0")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("d0")));
    EXPECT_EQ(filter.GetDescription(), "SEP Flash in Zoned environment is not allowed");
}

TEST_F(StatusFiltersTest, SpecFilterChecksSasDrivesOnly)
{
    tree.Build();
    VelaComponent::SpecFilter filter;
    struct Case {
        const char* revision;
        bool rejected;
    };
    // Revisions "4" to "6" pass; "3", "7", a non-numeric value and an empty string are all
    // refused.
    for (const Case& c : {Case{"6", false}, Case{"5", false}, Case{"4", false}, Case{"3", true}, Case{"7", true},
                          Case{"x", true}, Case{"", true}}) {
        tree.api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrSPCRev, c.revision);
        EXPECT_EQ(filter.IsRejected(tree.Node("d0")), c.rejected) << c.revision;
    }
    // SATA and NVMe drives and controllers pass whatever they report.
    tree.api.SetAttribute("d1", &StorageApiInterface::PhysicalDriveAttrSPCRev, "3");
    EXPECT_FALSE(filter.IsRejected(tree.Node("d1")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("d2")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("c0")));
    // No interface at all.
    EXPECT_TRUE(filter.IsRejected(&tree.root.GetRoot()));
    EXPECT_EQ(filter.GetDescription(), "Disk devices must have SPC-2, SPC-3, or SPC-4");
}

// A device of any kind that did not answer (a SAS, SATA or NVMe drive, an
// enclosure processor) is refused and set apart as not answering, whatever
// revision it last reported; a controller is not, nor is a device that
// answered, nor the operating system's volume of a drive.
TEST_F(StatusFiltersTest, SpecFilterSetsApartDevicesThatDoNotAnswer)
{
    // d0 gets an accepted revision so that its refusal below can come only from not answering.
    tree.api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
    tree.api.AddDevice("v0", "c0", ATTR_VALUE_TYPE_STORAGE_VOLUME);
    for (const char* id : {"d0", "d1", "d2", "s0", "c1", "v0"}) {
        tree.api.SetNotAnswering(id);
    }
    tree.Build();
    VelaComponent::SpecFilter filter;
    for (const char* id : {"d0", "d1", "d2", "s0"}) {
        EXPECT_TRUE(filter.IsRejected(tree.Node(id))) << id;
    }
    EXPECT_FALSE(filter.IsRejected(tree.Node("c1")));
    ASSERT_NE(tree.Node("v0"), nullptr);
    EXPECT_FALSE(filter.IsRejected(tree.Node("v0")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("c0")));
    // Only the refused devices are gathered; c1 and v0 were marked as not answering too but are
    // absent from the set.
    EXPECT_EQ(filter.GetNotAnsweringDevices(),
              hal::DeviceSet({tree.Node("d0"), tree.Node("d1"), tree.Node("d2"), tree.Node("s0")}));
    EXPECT_EQ(VelaComponent::SpecFilter::NotAnsweringDescription(),
              "Device is not answering: a command to it timed out");
}

} // namespace
