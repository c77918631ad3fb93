/*
 * Tests DiscoveryXmlHandler, which builds a discovery XML document from a loaded
 * ComponentXmlHandler, a set of flash devices and user options. Generate builds the document and
 * ToString returns it. The result is compared byte for byte with expected files in the source tree
 * and checked with xmllint when that tool is present. Devices come from a ScriptedStorageApi that
 * the fixture fills before any device object is built. Other tests read the output back with
 * SelectionXmlHandler to confirm ids, texts and options survive. Further tests cover the per-disk
 * action and the static helpers for version comparison, vendor prefix stripping and firmware type.
 */
#include "os_common/xml/file/discoveryXmlHandler.h"

#include "fixtures/scriptedStorageApi.h"
#include "os_common/generic/versionBase.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/selectionXmlHandler.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using hal::StorageApiInterface;
using VelaComponent::ComponentXmlHandler;
using VelaComponent::DiscoveryXmlHandler;
using VelaComponent::SelectionXmlHandler;
using VelaTest::ScriptedStorageApi;

namespace {

// The same option name appears in the expected documents and in the selection read-back checks.
const char kDeferredOption[] = "Use deferred update on selected devices";

std::string DataPath(const std::string& name)
{
    // Expected documents are read from the source tree, not from the sandbox.
    return std::string(VELA_SOURCE_DIR) + "/tests/os_common/xml/data/" + name;
}

std::string ReadText(const std::string& path)
{
    // Binary mode keeps line endings exactly as stored, since comparisons are byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the text to a file and runs xmllint on it.
void ExpectWellFormed(const std::string& text, const std::string& name)
{
    // GTEST_SKIP leaves this helper without running xmllint, so machines without the tool still
    // run the byte comparisons.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint is not installed";
    }
    // The process id in the name keeps parallel test runs from writing the same temporary file.
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(::getpid()) + "_disc.xml";
    std::ofstream(path, std::ios::binary) << text;
    // xmllint exits 0 only for a well-formed file; the path is single-quoted for the shell.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << text;
    std::remove(path.c_str());
}

class DiscoveryXmlHandlerTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so ready, and with it Populate, runs before ctrl,
    // d1, d2 and sep are constructed. Reordering the members would build the nodes against an
    // empty hw.
    DiscoveryXmlHandlerTest()
        : ready(Populate(hw)), ctrl("C", &hw), d1("D1", &hw), d2("D2", &hw), sep("S", &hw)
    {
        // The disks and the SEP become children of the controller, giving the device tree the
        // handler walks.
        ctrl.AddChild(&d1);
        ctrl.AddChild(&d2);
        ctrl.AddChild(&sep);
    }

    // The nodes read their type when they are built: the devices come first.
    static bool Populate(ScriptedStorageApi& hw)
    {
        hw.AddDevice("C", "", &StorageApiInterface::CtrlAttrNameType);
        hw.SetAttribute("C", &StorageApiInterface::CtrlAttrFirmware, "1.10");
        hw.SetAttribute("C", &StorageApiInterface::CtrlAttrSubSystemIdHex, "11223344");
        // The maker's SATA drive.
        hw.AddDevice("D1", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        // The model carries a vendor prefix padded with spaces; the discovery output is expected
        // to strip it.
        hw.SetAttribute("D1", &StorageApiInterface::PhysicalDriveAttrModel, "ATA ZV   TOVRIN2000");
        hw.SetAttribute("D1", &StorageApiInterface::PhysicalDriveAttrFirmware, "ZVD3");
        hw.SetValue("D1", &StorageApiInterface::PhysicalDriveAttrInterface,
                    &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        hw.SetValue("D1", &StorageApiInterface::PhysicalDriveAttrVendor,
                    &StorageApiInterface::PhysicalDriveAttrVendorValueZV);
        // Another vendor's SAS drive, with characters XML must escape.
        hw.AddDevice("D2", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        // Characters that must be escaped in XML attributes, so the expected file proves escaping.
        hw.SetAttribute("D2", &StorageApiInterface::PhysicalDriveAttrModel, "BRELLIX BRX<726>&\"");
        hw.SetAttribute("D2", &StorageApiInterface::PhysicalDriveAttrFirmware, "A1");
        hw.SetValue("D2", &StorageApiInterface::PhysicalDriveAttrInterface,
                    &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        // The vendor is set as free text rather than the scripted vendor value, so this drive is
        // not the maker's.
        hw.SetAttribute("D2", &StorageApiInterface::PhysicalDriveAttrVendor, "BRELLIX");
        hw.AddDevice("S", "C", &StorageApiInterface::SEPAttrNameType);
        hw.SetAttribute("S", &StorageApiInterface::SEPAttrProduct, "ZV   ENCL");
        hw.SetAttribute("S", &StorageApiInterface::SEPAttrFirmware, "1.2");
        return true;
    }

    void Load(ComponentXmlHandler& component, const char* file)
    {
        component.ReadFile(xml_test::Install(sandbox, std::string("component/") + file).c_str());
    }

    vela_test::ScopedSandbox sandbox;
    ScriptedStorageApi hw;
    bool ready;
    hal::FlashDevice::Ctrl ctrl;
    hal::FlashDevice::Disk d1;
    hal::FlashDevice::Disk d2;
    hal::FlashDevice::SEP sep;
};

TEST_F(DiscoveryXmlHandlerTest, WritesTheExpectedDocument)
{
    ComponentXmlHandler component;
    Load(component, "drive.xml");
    // SetTakesEffect reports whether the setting was accepted; the test stops if the controller
    // refuses deferred.
    ASSERT_TRUE(ctrl.SetTakesEffect(hal::TakesEffectDeferred, false));
    d2.SetTakesEffect(hal::TakesEffectImmediate, true);

    DiscoveryXmlHandler discovery(&component);
    // The devices are given out of order; the expected file fixes the order they are written in.
    hal::DeviceSet devices{&sep, &d2, &d1, &ctrl};
    discovery.AddDevices(devices);
    // Adding d1 a second time must not produce a second device entry in the expected document.
    discovery.AddDevice(&d1); // already there
    discovery.AddUserOption(kDeferredOption, "false");
    discovery.Generate();
    const std::string text = discovery.ToString();
    EXPECT_EQ(text, ReadText(DataPath("discovery/drive_component.xml")));
    ExpectWellFormed(text, "drive_component");

    // Generating again starts afresh.
    discovery.Generate();
    EXPECT_EQ(discovery.ToString(), text);
}

TEST_F(DiscoveryXmlHandlerTest, HostComponentDocument)
{
    ComponentXmlHandler component;
    Load(component, "host.xml");
    // Running versions set against host.xml's version 1.9: older for the controller, equal for the
    // SEP.
    hw.SetAttribute("C", &StorageApiInterface::CtrlAttrFirmware, "1.8");
    hw.SetAttribute("S", &StorageApiInterface::SEPAttrFirmware, "1.9.0");
    ctrl.SetTakesEffect(hal::TakesEffectDeferred, false);

    DiscoveryXmlHandler discovery(&component);
    discovery.AddDevice(&ctrl);
    discovery.AddDevice(&sep);
    discovery.AddUserOption(kDeferredOption, "false"); // not written for host components
    discovery.Generate();
    EXPECT_EQ(discovery.ToString(), ReadText(DataPath("discovery/host_component.xml")));
    ExpectWellFormed(discovery.ToString(), "host_component");
}

TEST_F(DiscoveryXmlHandlerTest, DocumentsWithoutDevices)
{
    ComponentXmlHandler drive;
    Load(drive, "drive.xml");
    DiscoveryXmlHandler driveDiscovery(&drive);
    driveDiscovery.Generate();
    // With no devices there is nothing deferred, so the document counts as immediate only.
    EXPECT_TRUE(driveDiscovery.IsImmediateOnly());
    EXPECT_EQ(driveDiscovery.ToString(), ReadText(DataPath("discovery/drive_no_devices.xml")));
    ExpectWellFormed(driveDiscovery.ToString(), "drive_no_devices");

    ComponentXmlHandler host;
    Load(host, "host.xml");
    DiscoveryXmlHandler hostDiscovery(&host);
    hostDiscovery.Generate();
    EXPECT_EQ(hostDiscovery.ToString(), ReadText(DataPath("discovery/host_no_devices.xml")));
}

TEST_F(DiscoveryXmlHandlerTest, DiscoveryReadBackAsSelectionSelectsTheSameDevices)
{
    // Ids with characters XML must escape, including non-ASCII bytes, and
    // control bytes no XML document can carry (written as "?").
    const std::vector<std::string> ids = {"C", "D1 <a&b>", "D2 \"q\" 'a'", "S\xE9\t\r\n ", std::string("D\x01\0\x1F", 4)};
    for (const std::string& id : ids) {
        if (id != "C") {
            // "C" already exists as the controller; the other ids become disks under it.
            hw.AddDevice(id, "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        }
    }
    hal::FlashDevice::Disk a(ids[1], &hw);
    hal::FlashDevice::Disk b(ids[2], &hw);
    hal::FlashDevice::Disk c(ids[3], &hw);
    hal::FlashDevice::Disk e(ids[4], &hw);
    ctrl.AddChild(&a);
    ctrl.AddChild(&b);
    ctrl.AddChild(&c);
    ctrl.AddChild(&e);
    ctrl.SetTakesEffect(hal::TakesEffectDeferred, false);

    ComponentXmlHandler component;
    Load(component, "drive.xml");
    DiscoveryXmlHandler discovery(&component);
    // d1 and d2 are left out here but offered as candidates below, so the read-back must select
    // exactly this set.
    hal::DeviceSet listed{&ctrl, &a, &b, &c, &e, &sep};
    discovery.AddDevices(listed);
    discovery.AddUserOption(kDeferredOption, "false");
    discovery.Generate();
    const std::string text = discovery.ToString();
    ExpectWellFormed(text, "round_trip");
    EXPECT_NE(text.find("<device id=\"D???\">"), std::string::npos) << text;

    SelectionXmlHandler selection;
    selection.Parse(text.c_str());
    hal::DeviceSet candidates{&ctrl, &a, &b, &c, &e, &sep, &d1, &d2};
    selection.AddCandidates(candidates);
    hal::DeviceSet selected;
    selection.SelectDevices(selected);
    EXPECT_EQ(selected, listed);
    // Reading the selection restores the controller's deferred setting from the document.
    EXPECT_EQ(ctrl.GetTakesEffect(), hal::TakesEffectDeferred);
    EXPECT_EQ(selection.GetUserOptions(),
              (SelectionXmlHandler::UserOptionList{{kDeferredOption, "false"}}));

    // The host edits the file: one device skipped.
    std::string edited = text;
    const std::string marker = "<device id=\"C\">";
    // Finds the action element after the first device "C" and replaces everything up to its "/>"
    // with a skip action. The replacement ends in a space, so the kept "/>" closes it as `<action
    // value="skip" />`.
    const size_t at = edited.find("<action value=", edited.find(marker));
    edited.replace(at, edited.find("/>", at) - at, "<action value=\"skip\" ");
    SelectionXmlHandler editedSelection;
    editedSelection.Parse(edited.c_str());
    editedSelection.AddCandidates(candidates);
    hal::DeviceSet editedSelected;
    editedSelection.SelectDevices(editedSelected);
    hal::DeviceSet expected = listed;
    // Only the skipped controller drops out of the selection.
    expected.erase(&ctrl);
    EXPECT_EQ(editedSelected, expected);
}

TEST_F(DiscoveryXmlHandlerTest, DeviceTextsOfAnyBytesStayWellFormed)
{
    // The explicit length of 12 keeps the embedded NUL and the "z" after it.
    hw.SetAttribute("D2", &StorageApiInterface::PhysicalDriveAttrModel, std::string("X A\x01\x1F\x7F\xFF]]>\0z", 12));
    hw.SetAttribute("D2", &StorageApiInterface::PhysicalDriveAttrFirmware, "\r\n\t'1'");
    ComponentXmlHandler component;
    Load(component, "drive.xml");
    DiscoveryXmlHandler discovery(&component);
    discovery.AddDevice(&d2);
    discovery.AddUserOption("a\"b", "<&>");
    discovery.Generate();
    const std::string text = discovery.ToString();
    // The leading "X " word does not appear in product_id. \x01, \x1F and the NUL become '?',
    // while \x7F stays as it is. \xFF is written as a character reference, and '>' is escaped so
    // "]]>" never appears.
    EXPECT_NE(text.find("<product_id value=\"A??\x7F&#xFF;]]&gt;?z\" />"), std::string::npos) << text;
    // CR, LF and tab are written as character references, so a parser keeps them instead of
    // normalising them to spaces; apostrophes are escaped too.
    EXPECT_NE(text.find("<active_version value=\"&#13;&#10;&#9;&apos;1&apos;\" />"), std::string::npos) << text;
    EXPECT_NE(text.find("<user_option name=\"a&quot;b\" value=\"&lt;&amp;&gt;\" />"), std::string::npos) << text;
    ExpectWellFormed(text, "any_bytes");

    // Read back, the texts are the written ones (control characters replaced).
    SelectionXmlHandler selection;
    selection.Parse(text.c_str());
    // After parsing, the references decode back to the original CR, LF, tab and quotes.
    EXPECT_EQ(selection.GetElement("devices/device/fw_item/active_version")->GetAttributeValue("value"),
              "\r\n\t'1'");
    EXPECT_EQ(selection.GetUserOptions(), (SelectionXmlHandler::UserOptionList{{"a\"b", "<&>"}}));
}

TEST_F(DiscoveryXmlHandlerTest, TakesEffectSummary)
{
    ComponentXmlHandler component;
    Load(component, "drive.xml");
    DiscoveryXmlHandler discovery(&component);
    d1.SetTakesEffect(hal::TakesEffectImmediate, true);
    d2.SetTakesEffect(hal::TakesEffectImmediate, true);
    discovery.AddDevice(&d1);
    discovery.AddDevice(&d2);
    EXPECT_TRUE(discovery.IsImmediateOnly());
    discovery.AddDevice(&sep); // unset counts as deferred
    EXPECT_FALSE(discovery.IsImmediateOnly());
    discovery.Generate();
    // The document-level value is deferred as soon as any device is deferred, while the first
    // device's own fw_item still reads immediate.
    EXPECT_EQ(discovery.GetElement("takes_effect")->GetAttributeValue("value"), "deferred");
    EXPECT_EQ(discovery.GetElement("devices/device/fw_item/takes_effect")->GetAttributeValue("value"),
              "immediate");
}

TEST_F(DiscoveryXmlHandlerTest, DiskActionsTable)
{
    ComponentXmlHandler component;
    Load(component, "drive.xml"); // version 1.2.0
    struct Case {
        const char* what;
        const char* interfaceValue; // "SAS", "SATA"
        bool maker;
        const char* firmware;
        const char* staged;
        const char* version;
        const char* action;
    };
    // Another vendor's SAS drive is always marked upgrade whatever its version; every other drive
    // compares versions. When a staged version is set, version/value shows it and the action
    // compares it with the component's 1.2.0 instead of the running firmware. Staged 1.2.0 gives
    // rewrite, and staged 1.1 gives upgrade, while active_version keeps the running "1.0".
    const Case cases[] = {
        {"other vendor SAS: always upgrade", "SAS", false, "9.9", "", "1.2.0", "upgrade"},
        {"other vendor SATA: compared", "SATA", false, "9.9", "", "1.2.0", "downgrade"},
        {"maker SAS: compared", "SAS", true, "1.2", "", "1.2.0", "rewrite"},
        {"staged equals the component", "SATA", true, "1.0", "1.2.0", "1.2.0", "rewrite"},
        {"staged older", "SAS", true, "1.0", "1.1", "1.1", "upgrade"},
        {"maker revision letters", "SAS", true, "ZV1.1", "", "1.2.0", "upgrade"},
    };
    for (const Case& c : cases) {
        hw.SetValue("D1", &StorageApiInterface::PhysicalDriveAttrInterface,
                    std::string(c.interfaceValue) == "SAS" ? &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS
                                                           : &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        if (c.maker) {
            hw.SetValue("D1", &StorageApiInterface::PhysicalDriveAttrVendor,
                        &StorageApiInterface::PhysicalDriveAttrVendorValueZV);
        } else {
            // The non-maker cases set the vendor as text; the maker cases set the scripted vendor
            // value.
            hw.SetAttribute("D1", &StorageApiInterface::PhysicalDriveAttrVendor, "OTHER");
        }
        hw.SetAttribute("D1", &StorageApiInterface::PhysicalDriveAttrFirmware, c.firmware);
        // The staged value is set in every case, empty when unused, because hw keeps D1's
        // attributes from the previous iteration.
        hw.SetAttribute("D1", &StorageApiInterface::PhysicalDriveAttrDeferredFirmware, c.staged);
        // A fresh handler per case, so only the current device is written; the loaded component is
        // shared.
        DiscoveryXmlHandler discovery(&component);
        discovery.AddDevice(&d1);
        discovery.Generate();
        const Xml::XmlHandlerElement* fwItem = discovery.GetElement("devices/device/fw_item");
        EXPECT_EQ(fwItem->GetAttributeValue("version/value"), c.version) << c.what;
        EXPECT_EQ(fwItem->GetAttributeValue("active_version/value"), c.firmware) << c.what;
        EXPECT_EQ(fwItem->GetAttributeValue("action/value"), c.action) << c.what;
    }
}

TEST(DiscoveryXmlHandlerHelpers, ActionAndTextTables)
{
    struct ActionCase {
        const char* running;
        const char* image;
        const char* action;
    };
    // Versions compare numerically by field: 1.10 is above 1.9, 2.0 equals 2.0.0, and an empty
    // version equals "0".
    const ActionCase actions[] = {{"1.10", "1.9", "downgrade"}, {"2.0", "2.0.0", "rewrite"},
                                  {"1.9", "1.10", "upgrade"},   {"", "0", "rewrite"}};
    for (const ActionCase& c : actions) {
        EXPECT_EQ(DiscoveryXmlHandler::GetAction(SimpleVersion(c.running), SimpleVersion(c.image)), c.action)
            << c.running << " " << c.image;
    }

    struct TextCase {
        const char* text;
        const char* result;
    };
    // Only an upper-case "ZV" followed by at least one space is removed, together with all the
    // spaces after it; without a space nothing is stripped.
    const TextCase prefixes[] = {{"ZV   MODEL", "MODEL"}, {"ZV ", ""}, {"ZV    ", ""}, {"ZVMODEL", "ZVMODEL"},
                                 {"zv MODEL", "zv MODEL"}, {"MODEL", "MODEL"}, {"", ""}};
    for (const TextCase& c : prefixes) {
        EXPECT_EQ(DiscoveryXmlHandler::StripVendorPrefix(c.text), c.result) << "'" << c.text << "'";
    }
    // With three or more colon-separated fields the third is returned (empty for "a::"); otherwise
    // the whole text is returned.
    const TextCase types[] = {{"firmware:sd:X", "X"}, {"plain", "plain"}, {"a:b", "a:b"}, {"a::", ""},
                              {"a:b:c:d", "c"}};
    for (const TextCase& c : types) {
        EXPECT_EQ(DiscoveryXmlHandler::GetFirmwareType(c.text), c.result) << c.text;
    }
}

TEST_F(DiscoveryXmlHandlerTest, ConstructionAndInputChecks)
{
    struct Case {
        const char* document;
        const char* detail;
    };
    // Each document fails Parse, but the tree stays loaded and the constructor then checks it: the
    // type is taken from sw_key_expectedpath, then the alt name, then the version, and the first
    // one missing names the detail.
    const Case cases[] = {
        {"<p><sw_keys><sw_keys_and><sw_key><sw_key_expectedpath> </sw_key_expectedpath></sw_key></sw_keys_and>"
         "</sw_keys></p>",
         "Missing component type"},
        {"<p><sw_keys><sw_keys_and><sw_key><sw_key_expectedpath>t</sw_key_expectedpath></sw_key></sw_keys_and>"
         "</sw_keys></p>",
         "Missing component alt name"},
        {"<p><sw_keys><sw_keys_and><sw_key><sw_key_expectedpath>t</sw_key_expectedpath></sw_key></sw_keys_and>"
         "</sw_keys><alt_name><alt_name_xlate lang='en'>a</alt_name_xlate></alt_name><version value=' '/></p>",
         "Missing component version"},
    };
    for (const Case& c : cases) {
        ComponentXmlHandler component;
        EXPECT_THROW(component.Parse(c.document), Xml::XmlHandlerBase::InvalidOrMissingTagException);
        try {
            // Construction itself throws, so no handler exists for an incomplete component.
            DiscoveryXmlHandler discovery(&component);
            ADD_FAILURE() << c.detail;
        } catch (const DiscoveryXmlHandler::ComponentXmlHandlerMissingTagException& failure) {
            EXPECT_EQ(failure.GetMessage(), "A required tag in the component XML is missing");
            EXPECT_EQ(failure.GetDetail(), c.detail);
        }
    }

    ComponentXmlHandler component;
    Load(component, "drive.xml");
    DiscoveryXmlHandler discovery(&component);
    // Rejected inputs: a null device, a device built with no storage interface, and an empty
    // firmware directory; non-empty directory names are accepted.
    EXPECT_THROW(discovery.AddDevice(nullptr), DiscoveryXmlHandler::InvalidNullDeviceException);
    hal::FlashDevice::Disk detached("X", nullptr);
    EXPECT_THROW(discovery.AddDevice(&detached), DiscoveryXmlHandler::NullHwInterfaceException);
    EXPECT_THROW(discovery.AddFirmwareDirectory(""), DiscoveryXmlHandler::InvalidFirmwareDirectoryException);
    discovery.AddFirmwareDirectories({"a", "b"});
}

} // namespace
