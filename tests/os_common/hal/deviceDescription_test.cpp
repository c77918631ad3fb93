/*
 * Checks the text hal::DeviceBase nodes give of themselves: a one-line GetDescription, a
 * PrintDetails block and an indented PrintTree. It also checks MakePrintable, which rewrites
 * unprintable bytes. The fixture registers a controller with a market name and slot, plus a plain
 * drive and a 4k drive that share one port, box and bay. Nodes come from VelaTest::DeviceNodes,
 * which returns the same node for an id on each call, so links made in one statement are seen by
 * later ones. A drive's description ends with its host's description, so most expectations embed
 * the controller's text.
 */
#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/deviceBase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>

using hal::DeviceBase;
using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;

namespace {

class DeviceDescriptionTest : public ::testing::Test {
protected:
    DeviceDescriptionTest()
    {
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrMarketName, "Vela Array 800");
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSlot, "3");
        api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("k0", "c0", &StorageApiInterface::PhysicalDrive4knAttrNameType);
        for (const char* id : {"d0", "k0"}) {
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrPort, "1I");
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBox, "1");
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBay, "3");
        }
    }
    // Unlinks whatever a test hung under the root before the members are destroyed.
    ~DeviceDescriptionTest() override { root.DisassociateTree(); }

    DeviceBase* Node(const std::string& id) { return nodes.Get(id); }

    // api is declared before nodes, so it already exists when nodes is built with its address.
    ScriptedStorageApi api{true};
    DeviceBase root{"", nullptr};
    VelaTest::DeviceNodes nodes{&api};
};

TEST_F(DeviceDescriptionTest, DrivesNameTheirLocationAndHost)
{
    Node("c0")->AddChild(Node("d0"));
    Node("c0")->AddChild(Node("k0"));
    EXPECT_EQ(Node("c0")->GetDescription(), "Vela Array 800 in Slot 3");
    EXPECT_EQ(Node("d0")->GetDescription(), "Drive 1I:1:3 (Vela Array 800 in Slot 3)");
    // A 4k drive reads like a plain drive with "4k Blocksize " in front. The root has neither a
    // description nor details.
    EXPECT_EQ(Node("k0")->GetDescription(), "4k Blocksize Drive 1I:1:3 (Vela Array 800 in Slot 3)");
    EXPECT_EQ(root.GetDescription(), "");
    EXPECT_EQ(root.PrintDetails(), "");
}

// A drive is named by its port, box and bay while any of them is known;
// else by its serial number; else by its WWID; else by its id, so that two
// drives of which nothing was read are not named alike.
TEST_F(DeviceDescriptionTest, DrivesWithoutLocationNameTheirSerialNumberElseTheirWwid)
{
    Node("c0")->AddChild(Node("d0"));
    Node("c0")->AddChild(Node("k0"));
    const struct Row {
        const char* port;
        const char* box;
        const char* bay;
        const char* serial;
        const char* wwid;
        const char* named; // after "Drive "
    } rows[] = {
        {"1I", "1", "3", "SN42", "5000C500A1B2C3D4", "1I:1:3"},
        {"", "", "3", "SN42", "5000C500A1B2C3D4", "::3"},
        {"", "", "", "SN42", "5000C500A1B2C3D4", "SN42"},
        {"", "", "", "", "5000C500A1B2C3D4", "5000C500A1B2C3D4"},
        {"", "", "", "", "", nullptr},
    };
    for (const Row& row : rows) {
        // A null named means the drive falls back to its own id, d0 or k0.
        SCOPED_TRACE(row.named != nullptr ? row.named : "its id");
        for (const char* id : {"d0", "k0"}) {
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrPort, row.port);
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBox, row.box);
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBay, row.bay);
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrSerialNumber, row.serial);
            api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrWWID, row.wwid);
        }
        EXPECT_EQ(Node("d0")->GetDescription(),
                  std::string("Drive ") + (row.named != nullptr ? row.named : "d0") + " (Vela Array 800 in Slot 3)");
        EXPECT_EQ(Node("k0")->GetDescription(), std::string("4k Blocksize Drive ") +
                                                    (row.named != nullptr ? row.named : "k0") +
                                                    " (Vela Array 800 in Slot 3)");
    }
}

// Each row registers a device with no parent, so no host suffix follows. The HBA adapter-type
// values serve as kinds of their own, each with its own prefix.
TEST_F(DeviceDescriptionTest, KindTexts)
{
    struct Row {
        std::string StorageApiInterface::*kind;
        std::vector<std::pair<std::string StorageApiInterface::*, std::string>> attributes;
        std::string description;
    } rows[] = {
        {&StorageApiInterface::ExpanderAttrNameType,
         {{&StorageApiInterface::ExpanderAttrPort, "2E"}, {&StorageApiInterface::ExpanderAttrBox, "5"}},
         "Expander 2E:5"},
        {&StorageApiInterface::SEPAttrNameType,
         {{&StorageApiInterface::SEPAttrProduct, "Box12"},
          {&StorageApiInterface::SEPAttrPort, "1I"},
          {&StorageApiInterface::SEPAttrBox, "2"}},
         "SEP Box12 (Port 1I : Box 2)"},
        {&StorageApiInterface::EnclosureAttrNameType, {{&StorageApiInterface::EnclosureAttrProduct, "E1"}},
         "Enclosure E1"},
        {&StorageApiInterface::DriveCageAttrNameType,
         {{&StorageApiInterface::DriveCageAttrBus, "4"}, {&StorageApiInterface::DriveCageAttrPort, "2I"}},
         "Drive Cage 4 Attached to Port 2I"},
        {&StorageApiInterface::HbaAttrNameType,
         {{&StorageApiInterface::HbaAttrMarketName, "H1"}, {&StorageApiInterface::HbaAttrSlot, "1"}},
         "Generic HBA H1 in Slot 1"},
        {&StorageApiInterface::HbaAttrAdapterTypeValueCsmi,
         {{&StorageApiInterface::HbaAttrMarketName, "H2"}, {&StorageApiInterface::HbaAttrSlot, "2"}},
         "CSMI HBA H2 in Slot 2"},
        {&StorageApiInterface::HbaAttrAdapterTypeValueNVMe,
         {{&StorageApiInterface::HbaAttrMarketName, "H3"}, {&StorageApiInterface::HbaAttrSlot, "3"}},
         "NVME HBA H3 in Slot 3"},
        {&StorageApiInterface::ArrayAttrNameType, {{&StorageApiInterface::ArrayAttrName, "A"}}, "Array A"},
        {&StorageApiInterface::LunAttrNameType,
         {{&StorageApiInterface::LunAttrNumber, "1"}, {&StorageApiInterface::LunAttrName, "boot"}}, "LUN 1 (boot)"},
        {&StorageApiInterface::MirrorGroupAttrNameType, {{&StorageApiInterface::MirrorGroupAttrNumber, "0"}},
         "Mirror Group 0"},
        {&StorageApiInterface::ParityGroupAttrNameType, {{&StorageApiInterface::ParityGroupAttrNumber, "1"}},
         "Parity Group 1"},
        {&StorageApiInterface::PortAttrNameType, {{&StorageApiInterface::PortAttrName, "1I"}}, "Port 1I"},
    };
    int n = 0;
    for (const Row& row : rows) {
        // Row ids n0, n1 and so on keep each registered device distinct.
        const std::string id = "n" + std::to_string(n++);
        api.AddDevice(id, "", row.kind);
        for (const auto& attribute : row.attributes) {
            api.SetAttribute(id, attribute.first, attribute.second);
        }
        EXPECT_EQ(Node(id)->GetDescription(), row.description);
    }
    api.AddDevice("weird", "", "Mystery");
    // A kind with no text of its own is shown as its kind name in angle brackets.
    EXPECT_EQ(Node("weird")->GetDescription(), "<Mystery>");
    Node("c0")->AddAssociate(Node("weird"));
    EXPECT_EQ(Node("weird")->GetDescription(), "<Mystery> (Vela Array 800 in Slot 3)");
    // For such a kind, the details are the same as the description and include the host suffix
    // gained through association.
    EXPECT_EQ(Node("weird")->PrintDetails(), "<Mystery> (Vela Array 800 in Slot 3)");
}

// A byte that is neither printable nor whitespace becomes "<n>", with n its value as a signed
// char: 0xFF gives -1, 0xE9 gives -23 and 0x7F gives 127. Tab, newline, CR, VT and FF stay as they
// are.
TEST(MakePrintableTest, ReplacesControlAndHighBytes)
{
    const struct {
        std::string in;
        std::string out;
    } rows[] = {
        {"a\x07" "b", "a<7>b"},
        {"\xFF", "<-1>"},
        {"\xE9t\xE9", "<-23>t<-23>"},
        {std::string("x\0y", 3), "x<0>y"},
        {"\x01", "<1>"},
        {"\x7F", "<127>"},
        {"tab\tlf\ncr\r blank", "tab\tlf\ncr\r blank"},
        {"\v\f~ \x1F" "!", "\v\f~ <31>!"},
    };
    for (const auto& row : rows) {
        std::string text = row.in;
        hal::MakePrintable(text);
        EXPECT_EQ(text, row.out);
    }
}

TEST(MakePrintableTest, EveryByteAtEveryPlaceOfALongerText)
{
    // Bytes are tested eight at a time where they can be: each byte value
    // at each place of a text spanning several such runs, judged by the C
    // locale's classes.
    const std::string kept = "Drive 1I:1:2\tOK\n(ZV) x~";
    for (int value = 0; value < 256; ++value) {
        const unsigned char byte = static_cast<unsigned char>(value);
        const bool keep = std::isprint(byte) != 0 || std::isspace(byte) != 0;
        const std::string shown =
            keep ? std::string(1, static_cast<char>(byte))
                 : "<" + std::to_string(static_cast<int>(static_cast<signed char>(byte))) + ">";
        // place runs up to kept.size(), so the byte is also tried appended after the last
        // character.
        for (std::size_t place = 0; place <= kept.size(); ++place) {
            std::string text = kept;
            text.insert(place, 1, static_cast<char>(byte));
            hal::MakePrintable(text);
            std::string expected = kept;
            expected.insert(place, shown);
            ASSERT_EQ(text, expected) << "byte " << value << " at " << place;
        }
    }
    // Two replaced bytes in one run of eight.
    std::string text = "abc\x01" "def\x80" "ghijklmn";
    hal::MakePrintable(text);
    // The first replacement makes the text longer, and the second must still land on the shifted
    // 0x80.
    EXPECT_EQ(text, "abc<1>def<-128>ghijklmn");
}

TEST_F(DeviceDescriptionTest, DescriptionValuesAreMadePrintable)
{
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrMarketName, "Vela\x07" "Array\xFF");
    // Values in a description go through the same rewriting: 0x07 becomes <7> and 0xFF becomes
    // <-1>.
    EXPECT_EQ(Node("c0")->GetDescription(), "Vela<7>Array<-1> in Slot 3");
}

TEST_F(DeviceDescriptionTest, DriveDetailBlock)
{
    Node("c0")->AddChild(Node("d0"));
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "12");
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes, "-1");
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrVendor, api.PhysicalDriveAttrVendorValueZV);
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrImmediate, "1");
    const std::string details = Node("d0")->PrintDetails();
    EXPECT_EQ(details.substr(0, details.find('\n')), "Drive 1I:1:3 (Vela Array 800 in Slot 3)");
    EXPECT_NE(details.find("\n\tID:               d0\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tPending Firmware: N/A\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tVendor:           ZV\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tFFWDL/TFWDL:      0/0\n"), std::string::npos);
    // "12" is printed as hex 0xc. "-1" is printed as 0xffffffffffffffff, so the value is read as
    // 64 bits and printed unsigned.
    EXPECT_NE(details.find("\n\tFastWrBufModes:   0xc\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tSuppWrBufModes:   0xffffffffffffffff\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tController:       Vela Array 800 in Slot 3\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tCtrl Immediate:   1\n"), std::string::npos);

    api.AddDevice("d9", "", &StorageApiInterface::NonVelaDriveAttrNameType);
    const std::string orphan = Node("d9")->PrintDetails();
    // A drive with no host shows UNKNOWN for both host fields rather than leaving them out.
    EXPECT_NE(orphan.find("\n\tController:       UNKNOWN\n\tCtrl Immediate:   UNKNOWN\n"), std::string::npos);
}

TEST_F(DeviceDescriptionTest, ControllerDetailBlock)
{
    api.SetValue("c0", &StorageApiInterface::CtrlAttrStatus, &StorageApiInterface::CtrlAttrStatusValueOk);
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "2.10");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmwareBuild, "7");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrDriverName, "velasas");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrDriverVersion, "1.2");
    std::string details = Node("c0")->PrintDetails();
    // A controller's firmware is the version and build joined by "b", so 2.10 and 7 give 2.10b7.
    // The Driver and Status lines use a wider label column than ID and Firmware.
    EXPECT_NE(details.find("\n\tID:                 c0\n\tFirmware:           2.10b7\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tDriver:                  velasas v1.2\n"), std::string::npos);
    EXPECT_NE(details.find("\n\tStatus:                  " + api.CtrlAttrStatusValueOk + "\n"), std::string::npos);
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrStatus, "FAILED");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrState, "S");
    details = Node("c0")->PrintDetails();
    // With the FAILED status, the block goes on with State and the two cache lines, whose values
    // are empty when unset.
    EXPECT_NE(details.find("\n\tStatus:                  FAILED\n\tState:              S\n\tCache Status:       \n"
                           "\tCache State:        \n"),
              std::string::npos);

    api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
    api.SetAttribute("h0", &StorageApiInterface::CtrlAttrFirmware, "4.0");
    api.SetAttribute("h0", &StorageApiInterface::CtrlAttrFirmwareBuild, "3");
    // An HBA joins the same two firmware attributes with a dot instead, giving 4.0.3.
    EXPECT_NE(Node("h0")->PrintDetails().find("\n\tFirmware: 4.0.3\n"), std::string::npos);
}

TEST_F(DeviceDescriptionTest, KindDetailBlocksPadLabelsToTheirWidth)
{
    api.AddDevice("p0", "", &StorageApiInterface::PortAttrNameType);
    api.SetAttribute("p0", &StorageApiInterface::PortAttrName, "1I");
    api.SetAttribute("p0", &StorageApiInterface::PortAttrID, "0");
    api.SetAttribute("p0", &StorageApiInterface::PortAttrMode, "RAID");
    // PortAttrID is labelled "BMIC ID". The unset pending mode still prints its line with an empty
    // value.
    EXPECT_EQ(Node("p0")->PrintDetails(), "Port 1I\n"
                                          "\tID:            p0\n"
                                          "\tName:          1I\n"
                                          "\tBMIC ID:       0\n"
                                          "\tMode:          RAID\n"
                                          "\tPending Mode:  \n");
    api.AddDevice("m0", "", &StorageApiInterface::MirrorGroupAttrNameType);
    api.SetAttribute("m0", &StorageApiInterface::MirrorGroupAttrNumber, "0");
    api.SetAttribute("m0", &StorageApiInterface::MirrorGroupAttrType, "RAID 1");
    // Each kind pads its labels to its own column width: the mirror group's is much narrower than
    // the port's.
    EXPECT_EQ(Node("m0")->PrintDetails(), "Mirror Group 0\n\tID:   m0\n\tType: RAID 1\n");
}

TEST_F(DeviceDescriptionTest, PrintTreeIndentsChildrenAndListsAssociates)
{
    api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
    api.SetAttribute("p0", &StorageApiInterface::PortAttrName, "1I");
    root.AddChild(Node("c0"));
    Node("c0")->AddChild(Node("d0"));
    Node("c0")->AddChild(Node("k0"));
    Node("d0")->AddAssociate(Node("p0"));
    std::string tree;
    root.PrintTree(tree);
    // The root has no text of its own: the rendering starts with an empty line.
    ASSERT_EQ(tree.substr(0, 1), "\n");
    const std::string controller = Node("c0")->PrintDetails();
    // The controller's first line starts right after the root's empty line, at index 1, indented
    // one tab.
    EXPECT_EQ(tree.find("\t" + controller.substr(0, controller.find('\n')) + "\n"), 1u);
    const std::string drive = "\t\tDrive 1I:1:3 (Vela Array 800 in Slot 3)\n\t\t\tID:";
    EXPECT_NE(tree.find(drive), std::string::npos);
    // The port, an associate of d0, is listed by description only between the markers, at d0's
    // depth. The sibling k0 follows it.
    EXPECT_NE(tree.find("\t\t===== ASSOCIATES =====\n\t\tPort 1I (Vela Array 800 in Slot 3)\n"
                        "\t\t=== END ASSOCIATES ===\n\t\t4k Blocksize"),
              std::string::npos);
    EXPECT_EQ(tree.back(), '\n');

    std::string sub;
    Node("c0")->PrintTree(sub);
    // 24 characters is exactly "Vela Array 800 in Slot 3": a subtree printed from c0 starts
    // without indentation or a leading empty line.
    EXPECT_EQ(sub.substr(0, 24), "Vela Array 800 in Slot 3");
    root.DisassociateTree();
}

} // namespace
