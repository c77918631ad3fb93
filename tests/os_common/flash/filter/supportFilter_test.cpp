/*
 * Checks that SupportFilter reads software-key groups from a package document and accepts a device
 * when any group matches it. Keys wraps groups in a package document and Group builds one group
 * holding one key name and expected path. Controllers and SEPs match by identifier with letter
 * case ignored, while drives need an exact model and an interface containing the expected path. A
 * missing key list or a null document leaves every device refused.
 */
#include "os_common/flash/filter/supportFilter.h"

#include "fixtures/flashTestTree.h"
#include "os_common/xml/xmlHandlerBase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hal::StorageApiInterface;
using VelaComponent::SupportFilter;
using VelaTest::FlashTestTree;

std::string Keys(const std::string& groups)
{
    return "<cpq_package><filename>qk1.xml</filename><sw_keys>" + groups + "</sw_keys></cpq_package>";
}

std::string Group(const std::string& name, const std::string& path)
{
    return "<sw_keys_and><sw_key name=\"" + name + "\"><sw_key_expectedpath>" + path +
           "</sw_key_expectedpath></sw_key></sw_keys_and>";
}

class SupportFilterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Subsystem id 0E5A409C: product id 409C0E5A (halves swapped).
        tree.Controller("c0", "0E5A409C");
        // d0 and d1 share a model and differ only in interface, so match cases can test the
        // interface check on its own.
        tree.Drive("d0", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "VEND MODEL1");
        tree.Drive("d1", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, "VEND MODEL1");
        tree.Drive("d2", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSAS, "VEND MODEL2");
        tree.Sep("s0", "c0", "SEP-1");
        tree.Build();
    }
    bool Rejected(const std::string& xml, const std::string& id)
    {
        // A fresh document and filter per call keep requirements from one case from reaching the
        // next.
        Xml::XmlHandlerBase document;
        document.Parse(xml.c_str());
        SupportFilter filter(&document);
        return filter.IsRejected(tree.Node(id));
    }

    FlashTestTree tree;
};

TEST_F(SupportFilterTest, ReadsRequirementsAndDescribesThem)
{
    Xml::XmlHandlerBase document;
    document.Parse(Keys(Group("409c0e5a", "firmware:ctrl:VelaArray") + Group("MODEL1", "FIRMWARE:SD:SAS") +
                        "<sw_keys_and><sw_key/></sw_keys_and>")
                       .c_str());
    SupportFilter filter(&document);
    ASSERT_EQ(filter.GetRequirements().size(), 3u);
    // The drive group's path "FIRMWARE:SD:SAS" is kept as "SAS" alone, while the controller
    // group's path appears whole in the description below.
    EXPECT_EQ(filter.GetRequirements()[1].expectedPath, "SAS");
    // An empty key still makes a requirement, with empty name and path joined by a slash.
    EXPECT_EQ(filter.GetRequirements()[2].ToString(), "/");
    EXPECT_EQ(filter.GetDescription(),
              "Requires ANY of Model/Type: 409c0e5a/firmware:ctrl:VelaArray,MODEL1/SAS,/");
}

TEST_F(SupportFilterTest, WithoutKeysEveryDeviceIsRefused)
{
    Xml::XmlHandlerBase document;
    document.Parse("<cpq_package><filename>qk1.xml</filename></cpq_package>");
    SupportFilter filter(&document);
    // With no key list the description is empty and no device is accepted.
    EXPECT_EQ(filter.GetDescription(), "");
    for (const char* id : {"c0", "d0", "s0"}) {
        EXPECT_TRUE(filter.IsRejected(tree.Node(id))) << id;
    }
    SupportFilter none(nullptr);
    EXPECT_TRUE(none.IsRejected(tree.Node("c0")));
}

struct MatchCase {
    const char* name;
    const char* path;
    const char* device;
    bool rejected;
};

TEST_F(SupportFilterTest, MatchingRules)
{
    const MatchCase cases[] = {
        // Controllers and SEPs: product id, letter case ignored.
        {"409C0E5A", "", "c0", false},
        {"409c0e5a", "anything", "c0", false},
        {"0E5A409C", "", "c0", true},
        {"sep-1", "", "s0", false},
        {"SEP-2", "", "s0", true},
        // Drives: exact model and a type containing the expected path.
        {"MODEL1", "firmware:sd:SAS", "d0", false},
        {"MODEL1", "sas", "d0", false},
        {"MODEL1", "firmware:sd:SAS", "d1", true},
        {"MODEL1", "SATA", "d1", false},
        {"model1", "SAS", "d0", true},
        {"MODEL", "SAS", "d0", true},
        {"MODEL1", "", "d0", true},
        {"", "SAS", "d0", true},
        // A solid-state SAS drive reports the SAS interface too.
        {"MODEL2", "firmware:sd:SAS", "d2", false},
        // Other kinds never match.
        {"MODEL1", "SAS", "", true},
    };
    // Each case parses a document holding just one group, so the result shows that single
    // requirement's matching.
    for (const MatchCase& c : cases) {
        EXPECT_EQ(Rejected(Keys(Group(c.name, c.path)), c.device), c.rejected)
            << c.name << " " << c.path << " " << c.device;
    }
}

TEST_F(SupportFilterTest, AnyRequirementSuffices)
{
    const std::string xml = Keys(Group("OTHER", "SAS") + Group("MODEL1", "SATA"));
    // d1 matches the second group as a SATA MODEL1 drive; d0 is SAS and matches neither group.
    EXPECT_FALSE(Rejected(xml, "d1"));
    EXPECT_TRUE(Rejected(xml, "d0"));
}

} // namespace
