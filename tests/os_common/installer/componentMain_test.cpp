// ComponentMain's answers to the host: the summary copied by Install, the
// current versions and the install state, and the exports that need no
// initialisation.
#include "installerTestSupport.h"

#include "fixtures/flashTestTree.h"
#include "os_common/flash/flashTask.h"
#include "os_common/installer/componentExports.h"
#include "os_common/installer/componentMain.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/taskXmlHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ComponentMainTest : public InstallerTest::InstallerTestBase {
protected:
    // Destroying the singleton after each test makes the next GetInstance build a fresh component,
    // so a refusal or a kept summary never carries over into another test.
    ~ComponentMainTest() override { ComponentMain::DestroyInstance(); }

    // The component after a refused command line: status 106, the reason as
    // its summary.
    ComponentMain* Refused(const std::string& reason)
    {
        ComponentMain* component = ComponentMain::GetInstance();
        // RefuseArguments sets the status to DependencyOrTool and stores the reason, framed by a
        // line end and a tab, as the summary; the first test checks both.
        component->RefuseArguments(reason);
        return component;
    }

    static std::u16string Wide(const std::vector<WCHAR>& buffer)
    {
        // The string stops at the first zero unit, so it holds exactly what Install or
        // GetVersionCurrent wrote before its terminator. The units after it keep the 'x' or '#'
        // fill the tests use to see what was left alone.
        return std::u16string(buffer.data());
    }
};

TEST_F(ComponentMainTest, InstallHandsBackTheSummaryWithCrLfWidenedByteForByte)
{
    // The reason holds bytes above 0x7F. Install must widen each byte to the unit of the same
    // value (0xE9 becomes U+00E9) rather than decode the bytes as UTF-8.
    ComponentMain* component = Refused("ligne \xE9t\xE9");
    EXPECT_EQ(component->GetStatus(), VelaComponent::DependencyOrTool);
    // The kept summary uses bare \n line ends. Only the copy handed to the host has them turned
    // into \r\n.
    EXPECT_EQ(component->GetSummaryText(), "\n\tligne \xE9t\xE9\n");
    std::vector<WCHAR> buffer(512, u'x');
    // With capacity 500 the whole text fits, and this refused run answers 0. The copy is the CRLF
    // summary followed by the fatal-error line.
    EXPECT_EQ(component->Install(buffer.data(), 500), 0);
    EXPECT_EQ(Wide(buffer), u"\r\n\tligne \u00e9t\u00e9\r\nA fatal error occurred. See engineering log for details.\r\n");
    // The setup log shows the same exit status and the reason, with its leading line end and tab
    // trimmed.
    EXPECT_TRUE(Contains(component->GetLogger().GetSetupLogStream()->GetText(),
                         "Exit Status: 0\r\nligne \xE9t\xE9\r\nA fatal error occurred."));
}

TEST_F(ComponentMainTest, InstallCopiesAtMostCapacityUnitsAndATerminator)
{
    ComponentMain* component = Refused("reason");
    std::vector<WCHAR> first(8, u'x');
    // Capacity 0 still writes a terminator in unit 0 and nothing else, so unit 1 keeps its 'x'.
    const int status = component->Install(first.data(), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], u'x');

    std::vector<WCHAR> cut(8, u'x');
    // Capacity 3 takes the first three units of "\r\n\treason...", that is \r, \n and the tab. The
    // terminator goes in unit 3 and unit 4 is untouched. The answer does not depend on how much
    // was copied.
    EXPECT_EQ(component->Install(cut.data(), 3), status);
    EXPECT_EQ(std::u16string(cut.data()), u"\r\n\t");
    EXPECT_EQ(cut[4], u'x');

    // A null buffer gets nothing written, but the same status is still returned.
    EXPECT_EQ(component->Install(nullptr, 100), status);
}

// A task that was never run: each of its devices is named as left without
// its image.
class UnrunTask : public VelaComponent::FlashTask {
public:
    UnrunTask(const std::vector<hal::FlashDeviceBase*>& devices, VelaComponent::ComponentXmlHandler* component,
              VelaComponent::TaskXmlHandler* task, ComponentLogger* logger, OptionParser* options)
        : FlashTask(devices, VelaComponent::Decoder(1, 2, nullptr), ".", component, task, logger, options)
    {
    }
    // Doing nothing here leaves both drives unflashed, so NameDevicesNotUpdated has two devices to
    // name.
    void Flash(hal::FlashDeviceBase*) override {}
};

// The summary fills the host's buffer up to its capacity and no further:
// the device lines that fit with the outcome, the count of those left out,
// then the outcome, which ends the text; the terminator follows it, and the
// units after the buffer are left alone.
TEST_F(ComponentMainTest, InstallFitsTheSummaryToTheCapacityOfTheHostsBuffer)
{
    // Two SAS drives under one controller, each with its own serial number. Their descriptions,
    // read back from the built tree, make up the expected device lines.
    VelaTest::FlashTestTree tree;
    tree.Controller("c0");
    tree.Drive("d0", "c0", &hal::StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    tree.Drive("d1", "c0", &hal::StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    tree.api.SetAttribute("d0", &hal::StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER-D0");
    tree.api.SetAttribute("d1", &hal::StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER-D1");
    tree.Build();
    VelaComponent::ComponentXmlHandler componentXml;
    VelaComponent::TaskXmlHandler taskXml;
    OptionParser options;
    ComponentMain* component = Refused("reason");
    UnrunTask task({tree.Node("d0"), tree.Node("d1")}, &componentXml, &taskXml, &component->GetLogger(), &options);
    // Naming the task's devices puts two device lines ahead of the outcome, and Install must then
    // fit them into each capacity.
    component->GetInstaller().NameDevicesNotUpdated({&task}, false, std::string());

    const std::string notUpdated = " was not updated; see the engineering log\r\n";
    const std::string first = "Device " + tree.Node("d0")->GetDescription() + notUpdated;
    const std::string second = "Device " + tree.Node("d1")->GetDescription() + notUpdated;
    const std::string oneMore = "1 more device is named in the engineering log\r\n";
    const std::string twoMore = "2 more devices are named in the engineering log\r\n";
    const std::string outcome = "\r\n\treason\r\nA fatal error occurred. See engineering log for details.\r\n";
    // Let F, S and O be the lengths of the first line, the second line and the outcome. F+S+O
    // holds everything. F+S+O-1 no longer holds the second line, so a count line takes its place.
    // F+oneMore+O-1 cannot hold the first line together with a count, so both devices are counted.
    // O-1 drops the final \n, and 20 keeps the first 20 units of the outcome.
    const struct Case {
        const char* name;
        size_t capacity;
        std::string text;
    } cases[] = {
        {"everything, to the last unit", first.size() + second.size() + outcome.size(), first + second + outcome},
        {"everything but one unit: the second device counted", first.size() + second.size() + outcome.size() - 1,
         first + oneMore + outcome},
        {"one unit short of the first device and a count", first.size() + oneMore.size() + outcome.size() - 1,
         twoMore + outcome},
        {"the outcome alone, one unit short", outcome.size() - 1,
         "\r\n\treason\r\nA fatal error occurred. See engineering log for details.\r"},
        {"the beginning of the outcome", 20, "\r\n\treason\r\nA fatal e"},
    };
    // Guard units past the terminator's slot show that nothing is written beyond capacity + 1
    // units.
    const size_t guard = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.text.size(), c.capacity);
        // The buffer has capacity units for the text, one unit for the terminator, then the guard,
        // all filled with '#'.
        std::vector<WCHAR> buffer(c.capacity + 1 + guard, u'#');
        // The capacity given to Install excludes the terminator's unit. For example, capacity 20
        // writes 20 units of text and puts the terminator in unit 20.
        EXPECT_EQ(component->Install(buffer.data(), static_cast<DWORD>(c.capacity)), 0);
        // The text, its terminator, and every unit after them as it was.
        std::u16string expected(c.text.begin(), c.text.end());
        expected += u'\0';
        // Every unit after the terminator, the guard included, must still hold '#'.
        expected.append(buffer.size() - expected.size(), u'#');
        EXPECT_EQ(std::u16string(buffer.begin(), buffer.end()), expected);
    }
}

TEST_F(ComponentMainTest, ASecondInstallRepeatsTheFirstAnswer)
{
    ComponentMain* component = Refused("reason");
    std::vector<WCHAR> first(512, 0);
    std::vector<WCHAR> second(512, 0);
    // The second Install below must hand back the same text and status without rebuilding the
    // summary or logging the closing block again.
    const int status = component->Install(first.data(), 500);
    const std::string summary = component->GetSummaryText();
    EXPECT_EQ(component->Install(second.data(), 500), status);
    EXPECT_EQ(Wide(second), Wide(first));
    EXPECT_EQ(component->GetSummaryText(), summary);
    // The closing block was logged once.
    const std::string log = component->GetLogger().GetSetupLogStream()->GetText();
    ASSERT_NE(log.find("Vela Component Finished"), std::string::npos);
    // find and rfind agreeing means the closing text appears exactly once.
    EXPECT_EQ(log.find("Vela Component Finished"), log.rfind("Vela Component Finished"));
}

TEST_F(ComponentMainTest, InstallStateWithoutSupportedDevices)
{
    // With no arguments and no inventory, the component has no supported device. Asking for the
    // install state records that fact as the summary.
    ComponentMain* component = ComponentMain::GetInstance();
    int state = 0;
    // The call answers 1 and stores 6 here. After a refusal the same call stores 8, so the refusal
    // outweighs the missing devices.
    EXPECT_EQ(component->GetInstallState(&state), 1);
    EXPECT_EQ(state, 6);
    EXPECT_EQ(component->GetSummaryText(), "No supported devices to flash\n");
    EXPECT_TRUE(Contains(component->GetLogger().GetSummaryText(), "Setting Install State: 6\n"));

    component->RefuseArguments("reason");
    EXPECT_EQ(component->GetInstallState(&state), 1);
    EXPECT_EQ(state, 8);

    // A null out pointer, or the sized overload given only two bytes, gets 0.
    EXPECT_EQ(component->GetInstallState(nullptr), 0);
    unsigned char small[2] = {};
    EXPECT_EQ(component->GetInstallState(small, sizeof(small), nullptr), 0);
}

TEST_F(ComponentMainTest, CurrentVersionsAreNeverEmpty)
{
    ComponentMain* component = ComponentMain::GetInstance();
    std::vector<WCHAR> buffer(16, u'x');
    // Unlike Install, capacity 0 writes no terminator: unit 0 keeps its 'x' and the answer is 0.
    EXPECT_EQ(component->GetVersionCurrent(buffer.data(), 0), 0);
    EXPECT_EQ(buffer[0], u'x');
    // Capacity 3 yields three tabs and answers 1. Capacity 12 yields the full seven tabs, which is
    // the text reported with no supported device, so the text is never empty.
    EXPECT_EQ(component->GetVersionCurrent(buffer.data(), 3), 1);
    EXPECT_EQ(std::u16string(buffer.data()), u"\t\t\t");
    EXPECT_EQ(component->GetVersionCurrent(buffer.data(), 12), 1);
    EXPECT_EQ(std::u16string(buffer.data()), u"\t\t\t\t\t\t\t");
    EXPECT_EQ(component->GetVersionCurrent(nullptr, 12), 0);
}

TEST_F(ComponentMainTest, InterfaceVersionNeedsNoComponent)
{
    // With the singleton gone, GetInterfaceVersion must still answer and must not create an
    // instance, as PeekInstance confirms. A null out pointer still gets 1.
    ComponentMain::DestroyInstance();
    INT version = 0;
    EXPECT_EQ(GetInterfaceVersion(&version), 1);
    EXPECT_EQ(version, 100);
    EXPECT_EQ(GetInterfaceVersion(nullptr), 1);
    EXPECT_EQ(ComponentMain::PeekInstance(), nullptr);
}

TEST_F(ComponentMainTest, UnknownPropertyIsRefused)
{
    unsigned value = 7;
    // Property 9 is refused with 0 and the value is left untouched. Property 8 answers 1 and
    // stores 1.
    EXPECT_EQ(GetProperty(9, &value, sizeof(value), nullptr), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(GetProperty(8, &value, sizeof(value), nullptr), 1);
    EXPECT_EQ(value, 1u);
}

} // namespace
