/*
 * Tests the installer's device filters against a fake flash tree made of one controller, c0, and
 * three drives that differ in interface and vendor. Each test asks a filter or
 * InstallerDeviceFilters::IsMakerDevice about tree nodes. The vendor filter looks only at the
 * node. The downgrade and rewrite filters compare the node's firmware attribute with an image
 * version. That version comes from the parsed component XML, or from an image file in the package
 * folder when one is present. SetUp builds the tree before every test, and the firmware loop
 * re-parses the component before constructing fresh filters for each row.
 */
#include "os_common/installer/deviceFilters.h"

#include "fixtures/componentFixture.h"
#include "fixtures/flashTestTree.h"
#include "fixtures/scopedSandbox.h"
#include "os_common/xml/file/componentXmlHandler.h"

#include <gtest/gtest.h>

namespace {

using hal::StorageApiInterface;
using VelaComponent::ComponentXmlHandler;
using Filters = VelaComponent::InstallerDeviceFilters;
using VelaTest::FlashTestTree;

// The sas and other drives are built with the same arguments, and then other's vendor is replaced,
// so vendor is their only difference. The sata drive differs from sas in interface, model and
// vendor.
class DeviceFiltersTest : public testing::Test {
protected:
    void SetUp() override
    {
        tree.Controller("c0");
        tree.Drive("sas", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "VEND M1", "ZVD3");
        tree.Drive("other", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "VEND M1", "ZVD3");
        tree.api.SetAttribute("other", &StorageApiInterface::PhysicalDriveAttrVendor, "OTHERCO");
        tree.Drive("sata", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, "VEND M2", "ZVD3");
        tree.api.SetAttribute("sata", &StorageApiInterface::PhysicalDriveAttrVendor, "OTHERCO");
        // The nodes and attribute overrides are declared first, and Build then assembles them into
        // the tree that Node and root.GetRoot read.
        tree.Build();
    }
    // Parses the component XML generated for the given version into the one handler that every
    // firmware filter is given by pointer.
    void Component(const std::string& version) { component.Parse(VelaTest::ComponentXml(version).c_str()); }

    // Backs the package folder that the filters receive as C:\pkg. ImageFileVersionComesFirst
    // writes its image file under pkg here.
    vela_test::ScopedSandbox sandbox;
    FlashTestTree tree;
    ComponentXmlHandler component;
};

// The root node has no device interface, so it, like nullptr, is not a maker device.
TEST_F(DeviceFiltersTest, MakerDevices)
{
    EXPECT_TRUE(Filters::IsMakerDevice(tree.Node("c0")));
    EXPECT_TRUE(Filters::IsMakerDevice(tree.Node("sas")));
    EXPECT_FALSE(Filters::IsMakerDevice(tree.Node("other")));
    // Any SATA drive counts as the maker's.
    EXPECT_TRUE(Filters::IsMakerDevice(tree.Node("sata")));
    EXPECT_FALSE(Filters::IsMakerDevice(&tree.root.GetRoot()));
    EXPECT_FALSE(Filters::IsMakerDevice(nullptr));
}

TEST_F(DeviceFiltersTest, VendorFilter)
{
    // For each node checked here, IsRejected is the opposite of IsMakerDevice. For example, other
    // is rejected and sata is not, even though both carry the OTHERCO vendor.
    Filters::DeviceVendorFilter filter;
    EXPECT_FALSE(filter.IsRejected(tree.Node("sas")));
    EXPECT_TRUE(filter.IsRejected(tree.Node("other")));
    EXPECT_FALSE(filter.IsRejected(tree.Node("sata")));
    EXPECT_TRUE(filter.IsRejected(&tree.root.GetRoot()));
    EXPECT_EQ(filter.GetDescription(), "Non-ZV devices require /force on command-line");
}

// One row gives the device node, the firmware set on it, the image version for the component XML,
// and the expected answer of each filter.
struct VersionCase {
    const char* device;
    const char* deviceFirmware;
    const char* image;
    bool downgradeRejects;
    bool rewriteRejects;
};

TEST_F(DeviceFiltersTest, FirmwareFiltersCompareVersionValues)
{
    // The rows show that versions compare by value rather than as text. For example, 6.100 is
    // newer than 6.60, so neither filter rejects it. Also, 1.2 and 1.2.0 count as equal, and so do
    // D3 and ZVD3, so the rewrite filter rejects those rows.
    const VersionCase cases[] = {
        {"c0", "6.60", "6.60", false, true},
        {"c0", "6.60", "6.52", true, false},
        {"c0", "6.60", "6.100", false, false},
        {"c0", "2019.1.1", "1.1.1", true, false},
        {"c0", "1.2", "1.2.0", false, true},
        {"sas", "ZVD3", "ZVD4", false, false},
        {"sas", "D3", "ZVD3", false, true},
        {"sas", "ZVD5", "ZVD4", true, false},
        {"sata", "ZVD3", "D3", false, true},
        // Other vendors' devices are the vendor filter's business.
        {"other", "ZVD5", "ZVD4", false, false},
        {"other", "ZVD4", "ZVD4", false, false},
    };
    for (const VersionCase& c : cases) {
        Component(c.image);
        // The controller's firmware is held under a controller attribute and the drives' firmware
        // under a drive attribute. Writing the wrong one would leave the filter without this row's
        // value.
        if (std::string(c.device) == "c0") {
            tree.api.SetAttribute(c.device, &StorageApiInterface::CtrlAttrFirmware, c.deviceFirmware);
        } else {
            tree.api.SetAttribute(c.device, &StorageApiInterface::PhysicalDriveAttrFirmware, c.deviceFirmware);
        }
        // The filters are constructed only after this row's component and firmware are set.
        Filters::DowngradeFilter downgrade(&component, "C:\\pkg");
        Filters::RewriteFilter rewrite(&component, "C:\\pkg");
        // The streamed text names the failing row.
        EXPECT_EQ(downgrade.IsRejected(tree.Node(c.device)), c.downgradeRejects)
            << c.device << " " << c.deviceFirmware << " vs " << c.image;
        EXPECT_EQ(rewrite.IsRejected(tree.Node(c.device)), c.rewriteRejects)
            << c.device << " " << c.deviceFirmware << " vs " << c.image;
    }
    // A node without interface is accepted by both.
    Filters::DowngradeFilter downgrade(&component, "C:\\pkg");
    Filters::RewriteFilter rewrite(&component, "C:\\pkg");
    EXPECT_FALSE(downgrade.IsRejected(&tree.root.GetRoot()));
    EXPECT_FALSE(rewrite.IsRejected(&tree.root.GetRoot()));
    EXPECT_EQ(downgrade.GetDescription(),
              "Device(s) have newer firmware versions and can only be updated with /force or /downgrade");
    EXPECT_EQ(rewrite.GetDescription(), "Device(s) are up-to-date and can only be updated with /force or /rewrite");
}

// The image file in the package, named with type ctrl and version 6.70, is found through the
// C:\pkg folder.
TEST_F(DeviceFiltersTest, ImageFileVersionComesFirst)
{
    Component("6.60");
    sandbox.WriteFile("pkg/" + VelaTest::ImageFileName({{'t', "ctrl"}, {'v', "6.70"}}), "image");
    Filters::RewriteFilter rewrite(&component, "C:\\pkg");
    Filters::DowngradeFilter downgrade(&component, "C:\\pkg");
    // Device 6.60 against the file's 6.70, not the component's 6.60.
    EXPECT_FALSE(rewrite.IsRejected(tree.Node("c0")));
    // The device is now at 6.80, ahead of the file's 6.70, so the downgrade filter built above
    // rejects it.
    tree.api.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "6.80");
    EXPECT_TRUE(downgrade.IsRejected(tree.Node("c0")));
}

// The two-argument IsRejected takes the status cause by reference. It is checked with both
// starting values on the other node and on c0, and the value must come back unchanged.
TEST_F(DeviceFiltersTest, StatusCauseIsNeverTouched)
{
    Component("6.60");
    Filters::DeviceVendorFilter vendor;
    Filters::RewriteFilter rewrite(&component, "C:\\pkg");
    // Both filters run through the common FilterInterface, so one loop covers them.
    for (FilterInterface* filter : std::initializer_list<FilterInterface*>{&vendor, &rewrite}) {
        for (bool initial : {false, true}) {
            bool cause = initial;
            filter->IsRejected(tree.Node("other"), cause);
            filter->IsRejected(tree.Node("c0"), cause);
            EXPECT_EQ(cause, initial);
        }
    }
}

} // namespace
