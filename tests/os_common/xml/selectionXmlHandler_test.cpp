/*
 * Tests SelectionXmlHandler, which reads a selection document and picks, from the candidate
 * devices added to it, those whose entries are not skipped. Each test reads or parses a document,
 * adds the three fixture devices as candidates, then calls SelectDevices. A document refused while
 * it is read stays refused: a later SelectDevices on the same handler throws again and selects
 * nothing, which ReadAndSelect records for the table tests. The tables cover repeated devices and
 * actions, unknown actions, white space around values, misplaced lists, missing attributes and
 * candidate checks; a takes-effect request changes a device only when the device supports that
 * mode.
 */
#include "os_common/xml/file/selectionXmlHandler.h"

#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/xmlHandlerParser.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using hal::StorageApiInterface;
using VelaComponent::SelectionXmlHandler;
using VelaTest::Ids;
using VelaTest::ScriptedStorageApi;

namespace {

// DISK-A and DISK-B: drives with no download modes (no deferred or
// immediate support); SEP-1: supports deferred only.
class SelectionXmlHandlerTest : public ::testing::Test {
protected:
    // Copies the named selection file from the test data into the sandbox and returns the path to
    // read.
    std::string Fixture(const std::string& name) { return xml_test::Install(sandbox, "selection/" + name); }
    vela_test::ScopedSandbox sandbox;
    // The devices hold a pointer to hw; hw is declared before them, so it is constructed first,
    // and SetUp scripts the ids afterwards.
    SelectionXmlHandlerTest() : diskA("DISK-A", &hw), diskB("DISK-B", &hw), sep("SEP-1", &hw) {}

    void SetUp() override
    {
        // All three devices are roots; their types decide which download modes each supports.
        hw.AddDevice("DISK-A", "", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.AddDevice("DISK-B", "", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.AddDevice("SEP-1", "", &StorageApiInterface::SEPAttrNameType);
    }

    void AddAll(SelectionXmlHandler& selection)
    {
        // Every test offers the same three candidates, so the selection is decided by the document
        // alone.
        hal::DeviceSet all;
        all.insert(&diskA);
        all.insert(&diskB);
        all.insert(&sep);
        selection.AddCandidates(all);
    }

    // Reads the text, then selects from it: the detail of the refusal of
    // the reading (empty: read), whether selecting refused the document
    // again, and the ids selected.
    struct Reading {
        std::string refusal;
        bool selectionRefused = false;
        std::vector<std::string> selected;
    };
    // Keeps going after a refused read, so a single call shows both the read refusal and whether
    // selection refuses again.
    Reading ReadAndSelect(const std::string& text)
    {
        Reading reading;
        SelectionXmlHandler selection;
        try {
            selection.Parse(text.c_str());
        } catch (const RuntimeExceptionBase& failure) {
            // Message and detail are joined with ": ", which is why the expected prefixes in the
            // tables end with that separator.
            reading.refusal = failure.GetMessage() + ": " + failure.GetDetail();
        }
        // Candidates are added even after a refusal so that SelectDevices still runs on the
        // refused document.
        AddAll(selection);
        hal::DeviceSet selected;
        try {
            selection.SelectDevices(selected);
        } catch (const RuntimeExceptionBase&) {
            reading.selectionRefused = true;
        }
        reading.selected = Ids(selected);
        return reading;
    }

    ScriptedStorageApi hw;
    hal::FlashDevice::Disk diskA;
    hal::FlashDevice::Disk diskB;
    hal::FlashDevice::SEP sep;
};

TEST_F(SelectionXmlHandlerTest, SelectsTheEntriesThatAreNotSkipped)
{
    SelectionXmlHandler selection;
    selection.ReadFile(Fixture("select_two.xml").c_str());
    AddAll(selection);
    hal::DeviceSet selected;
    selection.SelectDevices(selected);
    // DISK-B is missing because its entry is skipped.
    EXPECT_EQ(Ids(selected), (std::vector<std::string>{"DISK-A", "SEP-1"}));
    // The drive cannot defer: unchanged. The SEP cannot take immediate: unchanged.
    EXPECT_EQ(diskA.GetTakesEffect(), hal::TakesEffectUnset);
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectUnset);

    // User options keep their order in the file; an option without a value reads back as an empty
    // string.
    const SelectionXmlHandler::UserOptionList expected = {
        {"Use deferred update on selected devices", "true"}, {"only name", ""}};
    EXPECT_EQ(selection.GetUserOptions(), expected);
}

TEST_F(SelectionXmlHandlerTest, AppliesSupportedTakesEffectRequests)
{
    SelectionXmlHandler selection;
    selection.ReadFile(Fixture("unknown_then_known.xml").c_str());
    AddAll(selection);
    hal::DeviceSet selected;
    // An entry naming a device that is not a candidate throws MissingSelectionDeviceException part
    // way through, leaving the devices already selected in the set.
    EXPECT_THROW(selection.SelectDevices(selected), SelectionXmlHandler::MissingSelectionDeviceException);
    // Entries before the unknown one were processed, later ones were not.
    EXPECT_EQ(Ids(selected), (std::vector<std::string>{"DISK-A"}));
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectUnset);

    SelectionXmlHandler sepOnly;
    // The global request is immediate but the SEP's entry asks for deferred; the SEP supports
    // deferred, so the entry's request is applied.
    sepOnly.Parse("<s><takes_effect value='immediate'/><devices><device id='SEP-1'><fw_item><action value='upgrade'/>"
                  "<takes_effect value='deferred'/></fw_item></device></devices></s>");
    AddAll(sepOnly);
    hal::DeviceSet sepSelected;
    sepOnly.SelectDevices(sepSelected);
    EXPECT_EQ(Ids(sepSelected), (std::vector<std::string>{"SEP-1"}));
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectDeferred);
}

// A device listed twice, or an entry with two actions, leaves open what the
// host meant: the file is refused when it is read, naming the device, and
// selecting from it selects nothing.
TEST_F(SelectionXmlHandlerTest, ADeviceListedTwiceOrWithTwoActionsIsRefused)
{
    // Builders for a device entry, a firmware item with an immediate takes-effect, and an action,
    // so each case lists only its structure.
    const auto entry = [](const std::string& id, const std::string& items) {
        return "<device id='" + id + "'>" + items + "</device>";
    };
    const auto item = [](const std::string& actions) {
        return "<fw_item>" + actions + "<takes_effect value='immediate'/></fw_item>";
    };
    const auto action = [](const std::string& value) { return "<action value='" + value + "'/>"; };
    struct Case {
        const char* label;
        std::string devices;
        const char* refusal; // the detail; null: accepted
        std::vector<std::string> selected;
    };
    // Duplicates are refused whatever their order or actions. In the accepted case the skipped
    // DISK-B is left out, while downgrade selects SEP-1.
    const Case cases[] = {
        {"upgrade, then skip", entry("DISK-A", item(action("upgrade"))) + entry("DISK-A", item(action("skip"))),
         "Device DISK-A is listed more than once", {}},
        {"skip, then upgrade", entry("DISK-A", item(action("skip"))) + entry("DISK-A", item(action("upgrade"))),
         "Device DISK-A is listed more than once", {}},
        {"the same entry twice",
         entry("DISK-B", item(action("skip"))) + entry("DISK-A", item(action("rewrite"))) +
             entry("SEP-1", item(action("upgrade"))) + entry("DISK-A", item(action("rewrite"))),
         "Device DISK-A is listed more than once", {}},
        {"two actions in one entry", entry("DISK-B", item(action("upgrade") + action("skip"))),
         "Device DISK-B has more than one action", {}},
        {"the same action twice in one entry", entry("DISK-B", item(action("upgrade") + action("upgrade"))),
         "Device DISK-B has more than one action", {}},
        {"two items with an action each", entry("DISK-B", item(action("skip")) + item(action("upgrade"))),
         "Device DISK-B has more than one action", {}},
        {"each device once, one action each",
         entry("DISK-A", item(action("upgrade"))) + entry("DISK-B", item(action("skip"))) +
             entry("SEP-1", item(action("downgrade"))),
         nullptr, {"DISK-A", "SEP-1"}},
    };
    // The detail of the refusal; empty when the step passes.
    const auto refusalOf = [](const std::function<void()>& step) {
        // Catches only the two repetition exceptions and checks their fixed message; any other
        // exception escapes and fails the test.
        try {
            step();
        } catch (const SelectionXmlHandler::RepeatedDeviceException& failure) {
            EXPECT_EQ(failure.GetMessage(), "Error: a device is listed more than once");
            return failure.GetDetail();
        } catch (const SelectionXmlHandler::RepeatedActionException& failure) {
            EXPECT_EQ(failure.GetMessage(), "Error: a selected device has more than one action");
            return failure.GetDetail();
        }
        return std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string expected = c.refusal != nullptr ? c.refusal : "";
        SelectionXmlHandler selection;
        const std::string text = "<s><takes_effect value='immediate'/><devices>" + c.devices + "</devices></s>";
        // The read must refuse with the expected detail, or accept when the case expects no
        // refusal.
        EXPECT_EQ(refusalOf([&] { selection.Parse(text.c_str()); }), expected);
        // Selecting from a refused document refuses it again.
        AddAll(selection);
        hal::DeviceSet selected;
        // Selection must refuse with the same detail and leave the set as the case expects, empty
        // for every refusal.
        EXPECT_EQ(refusalOf([&] { selection.SelectDevices(selected); }), expected);
        EXPECT_EQ(Ids(selected), c.selected);
    }

    // The same device twice with different takes-effect requests.
    SelectionXmlHandler selection;
    try {
        // A file naming DISK-A twice with different takes-effect requests is refused too, so the
        // request does not decide whether the entries differ.
        selection.ReadFile(Fixture("twice.xml").c_str());
        ADD_FAILURE() << "twice.xml was accepted";
    } catch (const SelectionXmlHandler::RepeatedDeviceException& failure) {
        EXPECT_EQ(failure.GetDetail(), "Device DISK-A is listed more than once");
    }
    // A refused read leaves no user options behind.
    EXPECT_TRUE(selection.GetUserOptions().empty());
}

// Only the actions the discovery file writes and "skip" are accepted: a
// misspelt or differently cased action is refused when the file is read, so
// nothing is selected, and the error names the device and the value.
TEST_F(SelectionXmlHandlerTest, AnUnknownActionIsRefusedNamingTheDeviceAndTheValue)
{
    // Covers other cases, misspellings, an empty value and two words, including one made of two
    // otherwise valid actions.
    const char* const refused[] = {"SKIP",         "skp",          "none", "flash", "Upgrade", "",
                                   "upgrade skip", "rewrite DO-NOT-FLASH", "skip upgrade"};
    for (const char* action : refused) {
        SelectionXmlHandler selection;
        // DISK-A's valid skip comes first, so the error must name the entry that is wrong, DISK-B,
        // not simply the first entry.
        const std::string text = std::string("<s><takes_effect value='immediate'/><devices>"
                                             "<device id='DISK-A'><fw_item><action value='skip'/>"
                                             "<takes_effect value='immediate'/></fw_item></device>"
                                             "<device id='DISK-B'><fw_item><action value='") +
                                 action + "'/><takes_effect value='immediate'/></fw_item></device></devices></s>";
        try {
            selection.Parse(text.c_str());
            ADD_FAILURE() << "<" << action << "> was accepted";
        } catch (const SelectionXmlHandler::UnknownActionException& failure) {
            EXPECT_EQ(failure.GetMessage(), "Error: a selected device has an unknown action");
            EXPECT_EQ(failure.GetDetail(), std::string("Device DISK-B has the action <") + action +
                                               ">; the actions are upgrade, downgrade, rewrite and skip");
        }
        // Selecting from the refused document refuses the entry again.
        AddAll(selection);
        hal::DeviceSet selected;
        // The unknown action is found again when selecting, and no device reaches the set.
        EXPECT_THROW(selection.SelectDevices(selected), SelectionXmlHandler::UnknownActionException) << action;
        EXPECT_TRUE(selected.empty()) << action;
    }
}

// An action and a device's takes-effect are read whole: white space around
// them is dropped, a second word is refused with the value it came in.
TEST_F(SelectionXmlHandlerTest, ValuesAreReadWholeWithoutTheWhiteSpaceAroundThem)
{
    // Two-word actions throw the unknown-action error; a two-word takes-effect throws the
    // missing-or-invalid-tag error instead.
    const std::string kUnknownAction = "Error: a selected device has an unknown action: ";
    const std::string kInvalid = "A required tag in the XML data is missing: ";
    struct Case {
        const char* action;
        const char* takesEffect;
        std::string refusal; // message and detail; empty: accepted
        std::vector<std::string> selected;
    };
    // The first three are accepted after trimming, and the skip selects nothing; any second word
    // is refused, quoted as it came, tab included.
    const Case cases[] = {
        {" upgrade ", "immediate", "", {"DISK-B"}},
        {"\trewrite\n", " immediate\t", "", {"DISK-B"}},
        {"  skip  ", "immediate", "", {}},
        {"upgrade skip", "immediate",
         kUnknownAction + "Device DISK-B has the action <upgrade skip>; the actions are upgrade, downgrade, "
                          "rewrite and skip",
         {}},
        {"downgrade\tnow", "immediate",
         kUnknownAction + "Device DISK-B has the action <downgrade\tnow>; the actions are upgrade, downgrade, "
                          "rewrite and skip",
         {}},
        {"upgrade", "immediate later",
         kInvalid + "Invalid attribute value <immediate later>for device DISK-B <takes_effect>", {}},
        {"skip", "deferred, please",
         kInvalid + "Invalid attribute value <deferred, please>for device DISK-B <takes_effect>", {}},
    };
    // Tabs and line feeds as references, which the parser keeps.
    const auto written = [](const std::string& text) {
        // Under XML attribute value normalisation a raw tab or line feed becomes a space;
        // character references keep them in the value the handler reads.
        std::string out;
        for (char c : text) {
            out += c == '\t' ? std::string("&#9;") : c == '\n' ? std::string("&#10;") : std::string(1, c);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + std::string("/") + c.takesEffect);
        const Reading reading =
            ReadAndSelect("<s><takes_effect value='immediate'/><devices><device id='DISK-B'><fw_item><action value='" +
                          written(c.action) + "'/><takes_effect value='" + written(c.takesEffect) +
                          "'/></fw_item></device></devices></s>");
        EXPECT_EQ(reading.refusal, c.refusal);
        // Each refused read must also be refused when selecting, and each accepted one must select
        // without error.
        EXPECT_EQ(reading.selectionRefused, !c.refusal.empty());
        EXPECT_EQ(reading.selected, c.selected);
    }
}

// One device list, holding <device> entries only: a second list, or an
// entry of another name, is refused when the file is read, naming it, and
// selecting from the file selects nothing.
TEST_F(SelectionXmlHandlerTest, OneDeviceListOfDeviceEntriesOnly)
{
    const auto entry = [](const std::string& element, const std::string& id, const std::string& action) {
        return "<" + element + " id='" + id + "'><fw_item><action value='" + action +
               "'/><takes_effect value='immediate'/></fw_item></" + element + ">";
    };
    const std::string kMisplaced = "Error: the selection file has an element out of place: ";
    struct Case {
        const char* label;
        std::string lists;
        std::string refusal; // message and detail; empty: accepted
        std::vector<std::string> selected;
    };
    // Even an empty second list is refused. Entries are counted from 1, so <thing> in second place
    // is entry 2.
    const Case cases[] = {
        {"a second list skipping the device the first flashes",
         "<devices>" + entry("device", "DISK-A", "upgrade") + "</devices><devices>" +
             entry("device", "DISK-A", "skip") + "</devices>",
         kMisplaced + "The file has more than one device list <devices>", {}},
        {"an empty second list", "<devices>" + entry("device", "DISK-A", "upgrade") + "</devices><devices/>",
         kMisplaced + "The file has more than one device list <devices>", {}},
        {"an entry of another name",
         "<devices>" + entry("device", "DISK-B", "skip") + entry("thing", "DISK-A", "upgrade") + "</devices>",
         kMisplaced + "Entry 2 of the device list is <thing>, not <device>", {}},
        {"a device list inside the list",
         "<devices><devices>" + entry("device", "DISK-A", "upgrade") + "</devices></devices>",
         kMisplaced + "Entry 1 of the device list is <devices>, not <device>", {}},
        {"one list of devices", "<devices>" + entry("device", "DISK-A", "upgrade") + "</devices>", "",
         {"DISK-A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case supplies only the lists; the global takes-effect is the same for all.
        const Reading reading = ReadAndSelect("<s><takes_effect value='immediate'/>" + c.lists + "</s>");
        EXPECT_EQ(reading.refusal, c.refusal);
        EXPECT_EQ(reading.selectionRefused, !c.refusal.empty());
        EXPECT_EQ(reading.selected, c.selected);
    }
}

TEST_F(SelectionXmlHandlerTest, NoDevicesSelectsNothing)
{
    SelectionXmlHandler selection;
    // A file with an empty device list reads and selects without error.
    selection.ReadFile(Fixture("no_devices.xml").c_str());
    AddAll(selection);
    hal::DeviceSet selected;
    selection.SelectDevices(selected);
    EXPECT_TRUE(selected.empty());
}

TEST_F(SelectionXmlHandlerTest, ValidationFailuresTable)
{
    struct Case {
        const char* file;
        const char* detail;
    };
    // Unlike device values, the global takes-effect is not trimmed: a capital letter or a trailing
    // blank is refused.
    const Case cases[] = {
        {"missing_devices.xml", "Missing device list element"},
        {"missing_global.xml", "Missing attribute for global firmware takes_effect"},
        {"global_capital.xml", "Invalid attribute value <Deferred> <takes_effect> attribute"},
        {"global_trailing_blank.xml", "Invalid attribute value <deferred > <takes_effect> attribute"},
        {"missing_id.xml", "Missing attribute for device ID in entry 2 of the device list"},
        {"missing_action.xml", "Missing attribute for device action of device DISK-A"},
        {"action_without_value.xml", "Missing attribute for device action of device DISK-A"},
        {"action_in_second_item.xml", "Missing attribute for device action of device DISK-B"},
        {"missing_device_takes_effect.xml", "Missing attribute for device firmware takes_effect"},
        {"device_later.xml", "Invalid attribute value <later>for device DISK-A <takes_effect>"},
    };
    for (const Case& c : cases) {
        SelectionXmlHandler selection;
        try {
            selection.ReadFile(Fixture(c.file).c_str());
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const Xml::XmlHandlerBase::InvalidOrMissingTagException& failure) {
            EXPECT_EQ(failure.GetDetail(), c.detail) << c.file;
        }
        // A refused read leaves no user options behind.
        EXPECT_TRUE(selection.GetUserOptions().empty());
    }
    SelectionXmlHandler selection;
    // Malformed XML fails in the parser; a path that cannot be read throws
    // InvalidXmlFileException.
    EXPECT_THROW(selection.ReadFile(Fixture("malformed.xml").c_str()), Xml::XmlHandlerParser::FailedParseException);
    EXPECT_THROW(selection.ReadFile("C:\\data\\absent.xml"), Xml::XmlHandlerBase::InvalidXmlFileException);
}

TEST_F(SelectionXmlHandlerTest, CandidatesMustBeUsableNodes)
{
    SelectionXmlHandler selection;
    // A null device and a device without a hardware interface each throw their own exception; a
    // plain node that is not a flash device is refused as if it were null.
    EXPECT_THROW(selection.AddCandidate(nullptr), SelectionXmlHandler::InvalidNullDeviceException);
    hal::FlashDevice::Disk detached("X", nullptr);
    EXPECT_THROW(selection.AddCandidate(&detached), SelectionXmlHandler::NullHwInterfaceException);
    hal::DeviceBase plain("P", &hw);
    hal::DeviceSet set{&plain};
    EXPECT_THROW(selection.AddCandidates(set), SelectionXmlHandler::InvalidNullDeviceException);

    // The same id twice is one candidate.
    hal::FlashDevice::Disk twin("DISK-A", &hw);
    // Of two candidates sharing an id, the first one added is the one selected.
    selection.AddCandidate(&diskA);
    selection.AddCandidate(&twin);
    selection.Parse("<s><takes_effect value='immediate'/><devices><device id='DISK-A'><fw_item>"
                    "<action value='upgrade'/><takes_effect value='immediate'/></fw_item></device></devices></s>");
    hal::DeviceSet selected;
    selection.SelectDevices(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(*selected.begin(), &diskA);
}

} // namespace
