#include "os_common/xml/file/selectionXmlHandler.h"

#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/xmlHandlerParser.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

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
    std::string Fixture(const std::string& name) { return xml_test::Install(sandbox, "selection/" + name); }
    vela_test::ScopedSandbox sandbox;
    SelectionXmlHandlerTest() : diskA("DISK-A", &hw), diskB("DISK-B", &hw), sep("SEP-1", &hw) {}

    void SetUp() override
    {
        hw.AddDevice("DISK-A", "", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.AddDevice("DISK-B", "", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.AddDevice("SEP-1", "", &StorageApiInterface::SEPAttrNameType);
    }

    void AddAll(SelectionXmlHandler& selection)
    {
        hal::DeviceSet all;
        all.insert(&diskA);
        all.insert(&diskB);
        all.insert(&sep);
        selection.AddCandidates(all);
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
    EXPECT_EQ(Ids(selected), (std::vector<std::string>{"DISK-A", "SEP-1"}));
    // The drive cannot defer: unchanged. The SEP cannot take immediate: unchanged.
    EXPECT_EQ(diskA.GetTakesEffect(), hal::TakesEffectUnset);
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectUnset);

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
    EXPECT_THROW(selection.SelectDevices(selected), SelectionXmlHandler::MissingSelectionDeviceException);
    // Entries before the unknown one were processed, later ones were not.
    EXPECT_EQ(Ids(selected), (std::vector<std::string>{"DISK-A"}));
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectUnset);

    SelectionXmlHandler sepOnly;
    sepOnly.Parse("<s><takes_effect value='immediate'/><devices><device id='SEP-1'><fw_item><action value='upgrade'/>"
                  "<takes_effect value='deferred'/></fw_item></device></devices></s>");
    AddAll(sepOnly);
    hal::DeviceSet sepSelected;
    sepOnly.SelectDevices(sepSelected);
    EXPECT_EQ(Ids(sepSelected), (std::vector<std::string>{"SEP-1"}));
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectDeferred);
}

TEST_F(SelectionXmlHandlerTest, ADeviceNamedTwiceIsSelectedOnce)
{
    SelectionXmlHandler selection;
    selection.ReadFile(Fixture("twice.xml").c_str());
    AddAll(selection);
    hal::DeviceSet selected;
    selection.SelectDevices(selected);
    EXPECT_EQ(Ids(selected), (std::vector<std::string>{"DISK-A"}));
    EXPECT_TRUE(selection.GetUserOptions().empty());
}

// Only the actions the discovery file writes and "skip" are accepted: a
// misspelt or differently cased action is refused when the file is read, so
// nothing is selected, and the error names the device and the value.
TEST_F(SelectionXmlHandlerTest, AnUnknownActionIsRefusedNamingTheDeviceAndTheValue)
{
    const char* const refused[] = {"SKIP", "skp", "none", "flash", "Upgrade", ""};
    for (const char* action : refused) {
        SelectionXmlHandler selection;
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
        EXPECT_THROW(selection.SelectDevices(selected), SelectionXmlHandler::UnknownActionException) << action;
        EXPECT_TRUE(selected.empty()) << action;
    }
}

TEST_F(SelectionXmlHandlerTest, NoDevicesSelectsNothing)
{
    SelectionXmlHandler selection;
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
    const Case cases[] = {
        {"missing_devices.xml", "Missing device list element"},
        {"missing_global.xml", "Missing attribute for global firmware takes_effect"},
        {"global_capital.xml", "Invalid attribute value <Deferred> <takes_effect> attribute"},
        {"global_trailing_blank.xml", "Invalid attribute value <deferred > <takes_effect> attribute"},
        {"missing_id.xml", "Missing attribute for device ID"},
        {"missing_action.xml", "Missing attribute for device action"},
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
        EXPECT_TRUE(selection.GetUserOptions().empty());
    }
    SelectionXmlHandler selection;
    EXPECT_THROW(selection.ReadFile(Fixture("malformed.xml").c_str()), Xml::XmlHandlerParser::FailedParseException);
    EXPECT_THROW(selection.ReadFile("C:\\data\\absent.xml"), Xml::XmlHandlerBase::InvalidXmlFileException);
}

TEST_F(SelectionXmlHandlerTest, CandidatesMustBeUsableNodes)
{
    SelectionXmlHandler selection;
    EXPECT_THROW(selection.AddCandidate(nullptr), SelectionXmlHandler::InvalidNullDeviceException);
    hal::FlashDevice::Disk detached("X", nullptr);
    EXPECT_THROW(selection.AddCandidate(&detached), SelectionXmlHandler::NullHwInterfaceException);
    hal::DeviceBase plain("P", &hw);
    hal::DeviceSet set{&plain};
    EXPECT_THROW(selection.AddCandidates(set), SelectionXmlHandler::InvalidNullDeviceException);

    // The same id twice is one candidate.
    hal::FlashDevice::Disk twin("DISK-A", &hw);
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
