/*
 * Tests XmlDeviceMatcher, which evaluates an expression against one device and resolves attr: and
 * device: operands. The fixture adds ids C, ZD and OD to a ScriptedStorageApi, and each test wraps
 * those ids in hal::FlashDevice objects for Match. Tests call Match before GetSymbolValue, and
 * after Match(nullptr) both prefixes throw. The firmware_* tags compare versions parsed by
 * SimpleVersion, whose component rules the parse table pins. The derived fixture repeats the key
 * checks with the interface's own identifier texts.
 */
#include "os_common/xml/xmlDeviceMatcher.h"

#include "fixtures/scriptedStorageApi.h"
#include "os_common/generic/versionBase.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/xmlHandlerBase.h"

#include <gtest/gtest.h>

#include <string>

using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;
using Xml::XmlDeviceMatcher;

namespace {

class Document : public Xml::XmlHandlerBase {
public:
    explicit Document(const std::string& text) { Parse(text.c_str()); }
    const Xml::XmlHandlerElement* Root() const { return &root; }
};

// A controller and two drives: one of the maker (revisions with letters),
// one of another vendor.
class XmlDeviceMatcherTest : public ::testing::Test {
protected:
    // The flag goes straight to ScriptedStorageApi's constructor; only the own-vocabulary fixture
    // passes true.
    explicit XmlDeviceMatcherTest(bool ownVocabulary = false) : hw(ownVocabulary) {}

    void SetUp() override
    {
        // An empty parent id puts C at the top, and both drives below name C as their parent.
        hw.AddDevice("C", "", &StorageApiInterface::CtrlAttrNameType);
        hw.SetAttribute("C", &StorageApiInterface::CtrlAttrFirmware, "2.10");
        hw.AddDevice("ZD", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.SetAttribute("ZD", &StorageApiInterface::PhysicalDriveAttrModel, "ZV TOVRIN2000");
        hw.SetAttribute("ZD", &StorageApiInterface::PhysicalDriveAttrFirmware, "ZVD3");
        // ZD's vendor is set as an identifier value while OD's is plain text, and the firmware
        // table shows the two drives parse versions differently.
        hw.SetValue("ZD", &StorageApiInterface::PhysicalDriveAttrVendor,
                    &StorageApiInterface::PhysicalDriveAttrVendorValueZV);
        hw.AddDevice("OD", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.SetAttribute("OD", &StorageApiInterface::PhysicalDriveAttrModel, "OTHER X1");
        hw.SetAttribute("OD", &StorageApiInterface::PhysicalDriveAttrFirmware, "D3");
        hw.SetAttribute("OD", &StorageApiInterface::PhysicalDriveAttrVendor, "OTHER");
    }

    // Builds a fresh document and matcher on every call, so the expression text must be a whole
    // document.
    bool Match(const std::string& expression, hal::DeviceBase& device)
    {
        Document document(expression);
        XmlDeviceMatcher matcher(document.Root());
        return matcher.Match(&device);
    }

    ScriptedStorageApi hw;
};

TEST_F(XmlDeviceMatcherTest, ResolvesOperands)
{
    hal::FlashDevice::Disk drive("ZD", &hw);
    Document document("<expr operator='eq' lhs='a' rhs='a'/>");
    XmlDeviceMatcher matcher(document.Root());
    matcher.Match(&drive);
    // attr: resolves to the text that the API member of that name holds, and device: resolves to
    // that attribute's value on the matched drive. The prefix is case sensitive, and text with no
    // colon comes back unchanged.
    EXPECT_EQ(matcher.GetSymbolValue("attr:PhysicalDriveAttrModel"), hw.PhysicalDriveAttrModel);
    EXPECT_EQ(matcher.GetSymbolValue("device:PhysicalDriveAttrModel"), "ZV TOVRIN2000");
    EXPECT_EQ(matcher.GetSymbolValue("Attr:PhysicalDriveAttrModel"), "Attr:PhysicalDriveAttrModel");
    EXPECT_EQ(matcher.GetSymbolValue("plain"), "plain");
    EXPECT_EQ(matcher.GetSymbolValue("attr"), "attr");
    // An unknown name, an empty name and a name whose first letter has the wrong case all throw.
    // The detail quotes the text after the first colon.
    for (const char* operand : {"attr:NoSuchAttribute", "device:NoSuchAttribute", "attr:", "attr:physicalDriveAttrModel"}) {
        try {
            matcher.GetSymbolValue(operand);
            FAIL() << operand;
        } catch (const XmlDeviceMatcher::InvalidAttributeSymbol& failure) {
            EXPECT_EQ(failure.GetMessage(), "Unknown attribute symbol in expression");
            EXPECT_EQ(failure.GetDetail(), "Attribute symbol: " + std::string(operand).substr(std::string(operand).find(':') + 1));
        }
    }
}

TEST_F(XmlDeviceMatcherTest, WithoutADeviceOperandsAreRefusedNotRead)
{
    Document document("<expr operator='eq' lhs='device:PhysicalDriveAttrModel' rhs='x'/>");
    XmlDeviceMatcher matcher(document.Root());
    // With no device, Match throws when it meets the device: operand instead of reading through a
    // null pointer.
    EXPECT_THROW(matcher.Match(nullptr), XmlDeviceMatcher::InvalidAttributeSymbol);
    for (const char* operand : {"device:PhysicalDriveAttrModel", "attr:PhysicalDriveAttrModel"}) {
        EXPECT_THROW(matcher.GetSymbolValue(operand), XmlDeviceMatcher::InvalidAttributeSymbol) << operand;
    }
    EXPECT_EQ(matcher.GetSymbolValue("plain"), "plain");
}

TEST_F(XmlDeviceMatcherTest, FirmwareTestsTable)
{
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    hal::FlashDevice::Disk maker("ZD", &hw);
    hal::FlashDevice::Disk other("OD", &hw);
    struct Case {
        const char* expression;
        hal::DeviceBase* device;
        bool result;
    };
    // Components compare as numbers, so [2, 9] is below [2, 10]. '2.10.0' equals '2.10', so a
    // trailing zero does not matter. 'rev2.10b' parses as [2, 10], which is le the controller's
    // version. In the last row, OD passes firmware_lt ([3] < [3, 0] is false, yet [3] < [3]... )
    // is not needed: its type differs from the controller type, so AND is false.
    const Case cases[] = {
        {"<firmware_ge>2.10</firmware_ge>", &ctrl, true},
        {"<firmware_ge>2.11</firmware_ge>", &ctrl, false},
        {"<firmware_gt>2.9</firmware_gt>", &ctrl, true}, // numbers, not text
        {"<firmware_eq>2.10.0</firmware_eq>", &ctrl, true},
        {"<firmware_ne>2.10.0</firmware_ne>", &ctrl, false},
        {"<firmware_lt>3</firmware_lt>", &ctrl, true},
        {"<expr operator='firmware_lt'>3</expr>", &ctrl, true},
        {"<firmware_le>rev2.10b</firmware_le>", &ctrl, true},
        // The maker's drives parse letters: ZVD3 is [13, 3].
        {"<firmware_eq>D3</firmware_eq>", &maker, true},
        {"<firmware_lt>D10</firmware_lt>", &maker, true},
        {"<firmware_gt>C9</firmware_gt>", &maker, true},
        // Other drives ignore letters: D3 is [3].
        {"<firmware_eq>3</firmware_eq>", &other, true},
        {"<firmware_eq>X3</firmware_eq>", &other, true},
        {"<firmware_lt>D10</firmware_lt>", &other, true},
        // Combined with compares.
        {"<expr operator='AND'><firmware_lt>3.0</firmware_lt>"
         "<expr operator='eq' lhs='device:AttrType' rhs='attr:CtrlAttrNameType'/></expr>",
         &ctrl, true},
        {"<expr operator='AND'><firmware_lt>3.0</firmware_lt>"
         "<expr operator='eq' lhs='device:AttrType' rhs='attr:CtrlAttrNameType'/></expr>",
         &other, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Match(c.expression, *c.device), c.result) << c.expression << " on " << c.device->GetId();
    }
}

TEST_F(XmlDeviceMatcherTest, ADeviceWithoutFirmwareComparesTheEmptyVersion)
{
    hw.AddDevice("A", "C", &StorageApiInterface::ArrayAttrNameType);
    hal::FlashDeviceBase array("A", &hw);
    // A device with no firmware set compares as the empty version, which equals [0] and is below
    // [0, 1].
    EXPECT_TRUE(Match("<firmware_eq>0</firmware_eq>", array));
    EXPECT_TRUE(Match("<firmware_lt>0.1</firmware_lt>", array));
}

TEST_F(XmlDeviceMatcherTest, SimpleVersionParseTable)
{
    struct Case {
        const char* text;
        std::vector<unsigned> components;
    };
    // Leading non-digits are skipped, dot-separated numbers are read, and parsing stops at the
    // first other character; leading zeros vanish. A component above 4294967295 ends the parse and
    // keeps only what came before it, so '4294967296.1' gives [] and '1.99999999999.2' gives [1].
    const Case cases[] = {
        {"1.2.3", {1, 2, 3}},       {"rev2.10b", {2, 10}}, {"01.002", {1, 2}},
        {"4294967296.1", {}},       {"", {}},              {"abc", {}},
        {"7.4294967295.8", {7, 4294967295u, 8}}, {"1.99999999999.2", {1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimpleVersion(c.text).GetComponents(), c.components) << c.text;
    }
}

class XmlDeviceMatcherOwnVocabularyTest : public XmlDeviceMatcherTest {
protected:
    XmlDeviceMatcherOwnVocabularyTest() : XmlDeviceMatcherTest(true) {}
};

TEST_F(XmlDeviceMatcherOwnVocabularyTest, UsesTheInterfacesTexts)
{
    hal::FlashDevice::Disk maker("ZD", &hw);
    std::string mapped;
    // LookupIdentifier gives the text the interface maps this name to; attr: must resolve to that
    // text here.
    ASSERT_TRUE(hw.LookupIdentifier("PhysicalDriveAttrModel", mapped));
    Document document("<expr operator='eq' lhs='a' rhs='a'/>");
    XmlDeviceMatcher matcher(document.Root());
    matcher.Match(&maker);
    EXPECT_EQ(matcher.GetSymbolValue("attr:PhysicalDriveAttrModel"), mapped);
    EXPECT_EQ(matcher.GetSymbolValue("device:PhysicalDriveAttrModel"), "ZV TOVRIN2000");
    EXPECT_TRUE(Match("<firmware_eq>D3</firmware_eq>", maker));
    EXPECT_TRUE(Match("<expr operator='eq' lhs='device:AttrType' rhs='attr:PhysicalDriveAttrNameType'/>", maker));
}

} // namespace
