// The component end to end, one scenario per process: load, properties,
// Install and unload against a package and a scripted machine.
#include "installerScenario.h"

#include "fixtures/componentFixture.h"
#include "os_common/flash/muvra/muvraFormat.h"
#include "os_common/hal/storageApiInterface.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using hal::StorageApiInterface;
using InstallerScenario::Command;
using InstallerScenario::Outcome;
using InstallerScenario::Scenario;
using InstallerScenario::ScenarioApi;
typedef VelaTest::ScriptedStorageApi::Identifier Identifier;

const char* const kDriveProduct = "TOVRIN2000SAS";
const char* const kDriveModel = "ZV      TOVRIN2000SAS"; // vendor field, then the product
// The machine's controller reports this subsystem id. kControllerProduct holds the same eight hex
// digits with the two halves swapped, and it is the product the controller package names.
const char* const kControllerSubsystem = "0E5A409C";
const char* const kControllerProduct = "409C0E5A";
// This is the tail of every summary here whose host status is 3, after the line saying why nothing
// ran.
const char* const kNotAttempted =
    "Update not attempted (or interrupted). All selected devices are either up-to-date or have newer versions "
    "installed.\r\n";

// A plain substring test used on summaries and logs.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// SAS drives of the maker behind a host bus adapter, or behind an array
// controller that takes deferred images; each runs its firmware and runs
// ZVS4 after a download.
struct DriveMachine {
    // A drive's serial number is its id after "SER-". Setting maker to false gives the drive a
    // foreign vendor.
    struct Drive {
        std::string id;
        std::string firmware;
        bool maker = true;
    };
    std::vector<Drive> drives;
    // true puts the drives under array controller c0 as physical drives. false puts them under
    // host bus adapter h0 with the other drive name type.
    bool behindController = false;
    // afterFlash is the revision a drive reports once flashed. Its first four characters also go
    // into the controller's status reply.
    std::string afterFlash = "ZVS4";

    // Called by the scenario as its hardware script to populate the scripted storage API.
    void operator()(ScenarioApi& api) const
    {
        // Every drive hangs from this single parent.
        const std::string parent = behindController ? "c0" : "h0";
        if (behindController) {
            api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
            api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSubSystemIdHex, kControllerSubsystem);
            api.SetValue("c0", &StorageApiInterface::CtrlAttrControllerMode,
                         &StorageApiInterface::CtrlAttrControllerModeValueVa);
            api.SetAttribute("c0", &StorageApiInterface::CtrlAttr4KiBMuvra, "1");
        } else {
            api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        }
        // Every drive gets the same SAS interface, model and capability attributes. Only the id,
        // firmware and vendor differ.
        for (const Drive& drive : drives) {
            api.AddDevice(drive.id, parent,
                          behindController ? &StorageApiInterface::PhysicalDriveAttrNameType
                                           : &StorageApiInterface::NonVelaDriveAttrNameType);
            api.SetValue(drive.id, &StorageApiInterface::PhysicalDriveAttrInterface,
                         &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrModel,
                             kDriveModel);
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrFirmware, drive.firmware);
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER-" + drive.id);
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrTFWDL, "0");
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrActivateUcode, "0");
            api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "24");
            if (drive.maker) {
                api.SetValue(drive.id, &StorageApiInterface::PhysicalDriveAttrVendor,
                             &StorageApiInterface::PhysicalDriveAttrVendorValueZV);
            } else {
                api.SetAttribute(drive.id, &StorageApiInterface::PhysicalDriveAttrVendor, "OTHERVENDOR");
            }
            // The inquiry reply carries the same firmware as the attribute, so both views of the
            // drive agree.
            api.SetReply(drive.id, Command::Inquiry,
                         VelaTest::ScriptedStorageApi::InquiryData("ZV", kDriveProduct, drive.firmware));
            api.SetRevisionAfterFlash(drive.id, afterFlash);
            if (behindController) {
                // The controller's status reply names the queued image,
                // pending (2).
                std::vector<unsigned char> reply(156, 0);
                VelaComponent::Ddff::Store32(reply.data(), 44);
                VelaComponent::Ddff::Store32(reply.data() + 8, 2);
                for (size_t i = 0; i < 4; ++i) {
                    reply[88 + i] = static_cast<unsigned char>(afterFlash[i]);
                }
                // The status reply is scripted only for drives behind the controller.
                api.SetReply(drive.id, Command::SenseDeferredUpdateStatus, reply);
            }
        }
    }
};

// A drive package: the component XML for the drive product and its ZVS4
// image, online installation allowed.
void WriteDrivePackage(const Scenario& scenario, const std::string& version = "ZVS4")
{
    // The XML's file name names the run: the discovery file and the engineering log both start
    // with qk123456.
    scenario.WritePackageFile("qk123456.xml", VelaTest::ComponentXml(version, {{kDriveProduct, "firmware:sd:SAS"}}));
    // online="yes" with no restrictions lets Install proceed on a running machine.
    scenario.WritePackageFile("TASK.xml",
                              "<task><installation><install><install_caps online=\"yes\"/></install></installation>"
                              "<dependencies><description>No restriction</description><restrictions/></dependencies>"
                              "</task>");
    // The image is 65536 bytes, tagged as a disk image at the package version. The filter matrix
    // shows a drive at ZVS4 treated as the same version and one at ZVS3 as older.
    scenario.WriteImage({{'t', "disk"}, {'v', version}}, std::string(65536, '\x5A'));
}

void ExpectCleanProcess(const Outcome& outcome)
{
    // The process output is printed on failure so a crash can be read.
    EXPECT_TRUE(outcome.exitedCleanly) << outcome.processOutput;
    EXPECT_TRUE(outcome.attached);
    // Expects the same interface version that GetInterfaceVersion answers in-process.
    EXPECT_EQ(outcome.interfaceVersion, 100);
}

// ------------------------------------------------------------ early ends

TEST(ComponentScenario, HelpAndVersionEndInitialisationWithoutRunningTheInstaller)
{
    struct Case {
        const char* argument;
        const char* shown;
    };
    // Each argument gets its own process and package. Help and version end initialisation before
    // the hardware interface is created, yet the host still gets status 3 and install state 8.
    for (const Case& c : {Case{"/help", "Show this help dialog"}, Case{"/?", "Show this help dialog"},
                          Case{"/version", "Component Version: ZVS4"}}) {
        SCOPED_TRACE(c.argument);
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
        scenario.SetArguments({c.argument});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        EXPECT_EQ(outcome.hostStatus, 3);
        // The install-state question found no supported device.
        EXPECT_EQ(outcome.summary, std::string("\r\nNo supported devices to flash\r\n") + kNotAttempted);
        EXPECT_TRUE(Contains(outcome.engineeringText, "Internal Exit Status: 10\n"));
        EXPECT_TRUE(Contains(outcome.setupLog, c.shown)) << outcome.setupLog;
        EXPECT_FALSE(outcome.interfaceCreated);
        EXPECT_EQ(outcome.installState, 8);
    }
}

TEST(ComponentScenario, APackageThatMayNotRunOnlineIsAFatalError)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // Written after WriteDrivePackage, this TASK.xml replaces the one that allowed online runs.
    scenario.WritePackageFile("TASK.xml",
                              "<task><installation><install><install_caps online=\"no\"/></install></installation></task>");
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 0);
    // rfind from position 0 only matches at the start, so this checks that the summary opens with
    // the refusal.
    EXPECT_EQ(outcome.summary.rfind("\r\n\tThis component cannot be run online\r\n", 0), 0u) << outcome.summary;
    EXPECT_TRUE(Contains(outcome.summary, "No supported devices to flash\r\n"));
    EXPECT_TRUE(Contains(outcome.summary, "A fatal error occurred. See engineering log for details.\r\n"));
    // The logged summary shows the text trimmed.
    EXPECT_TRUE(Contains(outcome.setupLog, "Exit Status: 0\nThis component cannot be run online\n"))
        << outcome.setupLog;
    EXPECT_TRUE(Contains(outcome.engineeringText, "Internal Exit Status: 106\n"));
    EXPECT_FALSE(outcome.interfaceCreated);
}

TEST(ComponentScenario, WithoutAHardwareInterfaceTheInventoryFailsClearly)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // No hardware script is given and the interface factory makes nothing. The summary must begin
    // with the three failure lines in this order.
    scenario.interfaceMissing = true;
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 0);
    EXPECT_EQ(outcome.summary.rfind("No hardware interface can be created\r\n\t"
                                    "The hardware interface factory made none\r\n\t"
                                    "exception while building hardware inventory\r\n",
                                    0),
              0u)
        << outcome.summary;
}

// ---------------------------------------------------------------- discovery

TEST(ComponentScenario, DiscoveryWritesTheFileAndEndsWithoutFlashing)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // One drive needs the update and one is already at ZVS4; both must still be listed in the
    // discovery file.
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}, {"n1", "ZVS4"}}};
    scenario.SetArguments({"/d"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 3);
    EXPECT_EQ(outcome.summary, "\r\n\tDevice discovery complete\r\n" + std::string(kNotAttempted));
    // Discovery must never download firmware.
    EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);

    const std::string file = "mvksystem/log/qk123456_disc.xml";
    ASSERT_TRUE(scenario.DriveFileExists(file));
    const std::string text = scenario.ReadDriveFile(file);
    EXPECT_TRUE(Contains(text, "id=\"n0\"")) << text;
    EXPECT_TRUE(Contains(text, "id=\"n1\"")) << text;
    EXPECT_TRUE(Contains(text, "Use deferred update on selected devices")) << text;
    // xmllint must be on the path. An exit status of 0 means the file is well-formed XML.
    const std::string lint = "xmllint --noout '" + scenario.DriveFolder() + "/" + file + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << text;
    // The log names the path as the machine sees it, while the test reads the file from the drive
    // folder.
    EXPECT_TRUE(Contains(outcome.setupLog, "Generating discovery file at C:\\mvksystem\\log\\qk123456_disc.xml"));
}

TEST(ComponentScenario, DiscoveryToAGivenPathAndToAMissingFolder)
{
    {
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
        // C:\found.xml lands at the root of the drive folder, and the default discovery file is
        // not also written.
        scenario.SetArguments({"/d", "C:\\found.xml"});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        EXPECT_EQ(outcome.hostStatus, 3);
        EXPECT_TRUE(scenario.DriveFileExists("found.xml"));
        EXPECT_FALSE(scenario.DriveFileExists("mvksystem/log/qk123456_disc.xml"));
    }
    {
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
        // A folder that does not exist makes the open fail, which turns discovery into a fatal
        // error with host status 0.
        scenario.SetArguments({"/d", "C:\\missing\\disc.xml"});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        EXPECT_EQ(outcome.hostStatus, 0);
        EXPECT_TRUE(Contains(outcome.summary, "\tFailed to open discovery file at C:\\missing\\disc.xml\r\n"))
            << outcome.summary;
    }
}

// ------------------------------------------------------------------ updates

// One SAS drive of the drive package, updated at once.
Outcome UpdateOneDriveAtOnce()
{
    // Shared by the two tests below: a fresh process with one ZVS3 drive, the drive package and no
    // options.
    Scenario scenario;
    WriteDrivePackage(scenario);
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    return outcome;
}

TEST(ComponentScenario, ImmediateDriveUpdate)
{
    const Outcome outcome = UpdateOneDriveAtOnce();
    // Install state 2 and host status 1 go with a completed immediate update.
    EXPECT_EQ(outcome.installState, 2);
    EXPECT_EQ(outcome.hostStatus, 1);
    EXPECT_EQ(outcome.summary, "NDU flashing completed successfully\r\nSelected devices updated successfully.\r\n");
    // Exactly one download to n0, made with the immediate flag set.
    const auto writes = outcome.CallsOf(Command::WriteBuffer, "n0");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].immediate);
    EXPECT_TRUE(Contains(outcome.engineeringLog, "Internal Exit Status: 20\n"));
    EXPECT_TRUE(Contains(outcome.setupLog, "Summary Messages\n================\n1 new FW image has been activated"))
        << outcome.setupLog;
    EXPECT_TRUE(Contains(outcome.setupLog, "Exit Status: 1\n"));
    // The engineering log file is named after the component XML.
    EXPECT_EQ(outcome.engineeringLogName.rfind("qk123456_", 0), 0u) << outcome.engineeringLogName;
}

// The engineering log is named only after the inventory: its file starts
// with everything logged until then, followed by one line end, and the
// stream then keeps those lines twice (once as logged, once as written to
// the file), so that its kept text is the early lines and then the file.
TEST(ComponentScenario, EngineeringLogFileStartsWithTheLinesLoggedBeforeItWasNamed)
{
    const Outcome outcome = UpdateOneDriveAtOnce();
    const std::string& kept = outcome.engineeringText;
    const std::string& file = outcome.engineeringLog;
    ASSERT_GT(kept.size(), file.size());
    // Whatever precedes the file's text in the kept stream is the part logged before the file was
    // named.
    const std::string early = kept.substr(0, kept.size() - file.size());
    EXPECT_EQ(kept.substr(early.size()), file);
    // Logged before the file was named: the header, the operating system
    // and the device tree, each line with its time stamp.
    EXPECT_EQ(early.rfind("[ ", 0), 0u) << early.substr(0, 200);
    EXPECT_TRUE(Contains(early.substr(0, early.find('\n')), "qk123456")) << early.substr(0, 200);
    EXPECT_TRUE(Contains(early, "] OS Information:\n")) << early;
    EXPECT_TRUE(Contains(early, "n0")) << early;
    EXPECT_EQ(early.back(), '\n');
    ASSERT_GT(file.size(), early.size() + 1);
    // The file begins with those early lines followed by one extra \n.
    EXPECT_EQ(file.substr(0, early.size() + 1), early + "\n");
    // Written once the file was named: stamped lines.
    EXPECT_EQ(file.compare(early.size() + 1, 2, "[ "), 0) << file.substr(early.size(), 80);
    EXPECT_TRUE(Contains(file.substr(early.size()), "Internal Exit Status: 20\n"));
}

TEST(ComponentScenario, DeferredControllerUpdate)
{
    Scenario scenario;
    // A controller package for kControllerProduct at 6.60. The third argument is set only in this
    // test.
    scenario.WritePackageFile("qk654321.xml",
                              VelaTest::ComponentXml("6.60", {{kControllerProduct, "firmware:ctrl"}}, true));
    scenario.WriteImage({{'t', "ctrl"}, {'v', "6.60"}}, "CONTROLLER-FIRMWARE-IMAGE");
    // A lone controller with the subsystem id, firmware 6.40, a driver and a good cache status,
    // and no drives.
    scenario.hardware = [](ScenarioApi& api) {
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSubSystemIdHex, kControllerSubsystem);
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "6.40");
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrDriverName, "ZvCISSS3.sys");
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrDriverVersion, "106.12.4.0");
        api.SetValue("c0", &StorageApiInterface::CtrlCacheAttrStatus, &StorageApiInterface::CtrlCacheAttrStatusValueOk);
    };
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 2);
    EXPECT_EQ(outcome.summary,
              "Deferred flashes will be performed on next system reboot\r\nA reboot is required to complete update.\r\n");
    // One deferred controller update makes two FlashController calls to c0.
    EXPECT_EQ(outcome.Count(Command::FlashController, "c0"), 2u);
    // The current versions of the supported controllers.
    EXPECT_TRUE(Contains(outcome.Property(3), ": 6.40\t\t\t\t")) << outcome.Property(3);
    EXPECT_EQ(outcome.Property(3).rfind("\t\t\t\t\t\t\t", 0), 0u);
    EXPECT_TRUE(Contains(outcome.setupLog, "Reboot needed to activate 1 new FW image")) << outcome.setupLog;
}

TEST(ComponentScenario, NothingToDoWhenEveryDeviceIsUpToDate)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    scenario.hardware = DriveMachine{{{"n0", "ZVS4"}}};
    // /s with the drive already at the image's version: nothing is written, and the setup log says
    // why.
    scenario.SetArguments({"/s"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.installState, 1);
    EXPECT_EQ(outcome.hostStatus, 3);
    EXPECT_EQ(outcome.summary, std::string("\r\n") + kNotAttempted);
    EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);
    EXPECT_TRUE(Contains(outcome.engineeringLog, "Internal Exit Status: 2\n"));
    EXPECT_TRUE(Contains(outcome.setupLog, "Device(s) are up-to-date and can only be updated with /force or /rewrite"));
    // The closing line counts the one skipped device and points at the setup log.
    EXPECT_TRUE(Contains(outcome.setupLog, "Vela Component opted to not flash 1 device\nSee log at "
                                           "C:\\mvksystem\\log\\mvksetup.log for details"))
        << outcome.setupLog;
}

TEST(ComponentScenario, SelectionFileChoosesTheDevices)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // n0 is skipped and n1 upgraded, both immediately. The file's choice replaces the automatic
    // one, since both drives are older than the image.
    scenario.WritePackageFile("selection.xml",
                              "<zv_rom_discovery><type value=\"SAS\"/><takes_effect value=\"immediate\"/><devices>"
                              "<device id=\"n0\"><fw_item><action value=\"skip\"/>"
                              "<takes_effect value=\"immediate\"/></fw_item></device>"
                              "<device id=\"n1\"><fw_item><action value=\"upgrade\"/>"
                              "<takes_effect value=\"immediate\"/></fw_item></device>"
                              "</devices></zv_rom_discovery>");
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}, {"n1", "ZVS3"}}};
    // The selection file is named relative to the package folder it was written into.
    scenario.SetArguments({"/u", "selection.xml"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 1) << outcome.summary;
    EXPECT_EQ(outcome.Count(Command::WriteBuffer, "n0"), 0u);
    EXPECT_EQ(outcome.Count(Command::WriteBuffer, "n1"), 1u);
    // A skip chosen in the file is reported as the user's choice, not as one the component made.
    EXPECT_TRUE(Contains(outcome.setupLog, "User opted to not flash 1 device")) << outcome.setupLog;
    EXPECT_TRUE(Contains(outcome.engineeringLog, "<device id=\"n1\">"));
}

TEST(ComponentScenario, SelectionFileNamingAnUnknownDevice)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // nx matches no drive on the machine, so the run fails before any download.
    scenario.WritePackageFile("selection.xml",
                              "<zv_rom_discovery><type value=\"SAS\"/><takes_effect value=\"immediate\"/><devices><device id=\"nx\"><fw_item><action value=\"upgrade\"/>"
                              "<takes_effect value=\"immediate\"/></fw_item></device></devices></zv_rom_discovery>");
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
    scenario.SetArguments({"/u", "selection.xml"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 0);
    EXPECT_TRUE(Contains(outcome.summary, "Could not find device nx")) << outcome.summary;
    EXPECT_TRUE(Contains(outcome.summary, "\texception while running installer\r\n")) << outcome.summary;
    EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);
}

// A misspelt action is a fatal error naming the device and the value, and
// no device is flashed, not even the one whose action is right.
TEST(ComponentScenario, SelectionFileWithAnUnknownActionFlashesNothing)
{
    // The values are a misspelling, another word, two valid words together, and a valid word with
    // extra text. n0's action is valid in every case, yet nothing is written, so the whole file is
    // checked before the first flash.
    for (const char* action : {"skp", "none", "upgrade skip", "rewrite DO-NOT-FLASH"}) {
        SCOPED_TRACE(action);
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.WritePackageFile("selection.xml",
                                  std::string("<zv_rom_discovery><type value=\"SAS\"/><takes_effect value=\"immediate\"/>"
                                              "<devices><device id=\"n0\"><fw_item><action value=\"upgrade\"/>"
                                              "<takes_effect value=\"immediate\"/></fw_item></device>"
                                              "<device id=\"n1\"><fw_item><action value=\"") +
                                      action +
                                      "\"/><takes_effect value=\"immediate\"/></fw_item></device>"
                                      "</devices></zv_rom_discovery>");
        scenario.hardware = DriveMachine{{{"n0", "ZVS3"}, {"n1", "ZVS3"}}};
        scenario.SetArguments({"/u", "selection.xml"});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        EXPECT_EQ(outcome.hostStatus, 0);
        EXPECT_TRUE(Contains(outcome.summary, std::string("Device n1 has the action <") + action + ">"))
            << outcome.summary;
        EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);
    }
}

// A device listed twice (first to flash, then to skip, also in a second
// device list), an entry with two actions, or an entry that is not a
// <device>, is a fatal error naming the device or the element: no device is
// flashed, not even the one listed once.
TEST(ComponentScenario, SelectionFileListingADeviceTwiceOrAStrayEntryFlashesNothing)
{
    struct Case {
        const char* secondDevice; // what follows the entry of n0
        const char* error;
    };
    // The third case opens a second <devices> list that names n0 again. The error expected is
    // about the second list itself.
    const Case cases[] = {
        {"<device id=\"n1\"><fw_item><action value=\"upgrade\"/><takes_effect value=\"immediate\"/></fw_item>"
         "</device><device id=\"n1\"><fw_item><action value=\"skip\"/><takes_effect value=\"immediate\"/>"
         "</fw_item></device>",
         "Device n1 is listed more than once"},
        {"<device id=\"n1\"><fw_item><action value=\"upgrade\"/><action value=\"skip\"/>"
         "<takes_effect value=\"immediate\"/></fw_item></device>",
         "Device n1 has more than one action"},
        {"</devices><devices><device id=\"n0\"><fw_item><action value=\"skip\"/>"
         "<takes_effect value=\"immediate\"/></fw_item></device>",
         "The file has more than one device list <devices>"},
        {"<thing id=\"n1\"><fw_item><action value=\"upgrade\"/><takes_effect value=\"immediate\"/></fw_item>"
         "</thing>",
         "Entry 2 of the device list is <thing>, not <device>"},
    };
    // Each case runs in a fresh process. n0's entry is always valid, so the error must stop it as
    // well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.WritePackageFile("selection.xml",
                                  std::string("<zv_rom_discovery><type value=\"SAS\"/><takes_effect value=\"immediate\"/>"
                                              "<devices><device id=\"n0\"><fw_item><action value=\"upgrade\"/>"
                                              "<takes_effect value=\"immediate\"/></fw_item></device>") +
                                      c.secondDevice + "</devices></zv_rom_discovery>");
        scenario.hardware = DriveMachine{{{"n0", "ZVS3"}, {"n1", "ZVS3"}}};
        scenario.SetArguments({"/u", "selection.xml"});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        EXPECT_EQ(outcome.hostStatus, 0);
        EXPECT_TRUE(Contains(outcome.summary, c.error)) << outcome.summary;
        EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);
    }
}

TEST(ComponentScenario, AnInterruptLetsTheActiveFlashFinishAndCancelsTheRest)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    DriveMachine machine{{{"n0", "ZVS3"}, {"n1", "ZVS3"}}};
    // The machine is copied into the script, which adds a hook that runs before each write
    // command.
    scenario.hardware = [machine](ScenarioApi& api) {
        machine(api);
        // SIGINT is raised just before n0's download. The expectations that n0 is written and n1
        // is not rely on n0 being flashed before n1.
        api.beforeWrite = [](Command command, const std::string& id) {
            if (command == Command::WriteBuffer && id == "n0") {
                std::raise(SIGINT);
            }
        };
    };
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 3);
    // The drive whose write had already begun still gets its single write.
    EXPECT_EQ(outcome.Count(Command::WriteBuffer, "n0"), 1u);
    EXPECT_EQ(outcome.Count(Command::WriteBuffer, "n1"), 0u);
    EXPECT_TRUE(Contains(outcome.summary, "Flashing interrupted")) << outcome.summary;
    EXPECT_TRUE(Contains(outcome.processOutput,
                         "Interrupt detected, please wait while any active flash operations complete..."));
    EXPECT_TRUE(Contains(outcome.engineeringLog, "Internal Exit Status: 102\n"));
    // The setup log counts n0 as activated and n1 as failed by the interrupt.
    EXPECT_TRUE(Contains(outcome.setupLog, "1 new FW image has been activated")) << outcome.setupLog;
    EXPECT_TRUE(Contains(outcome.setupLog, "1 flash attempt failed due to user interrupt")) << outcome.setupLog;
}

TEST(ComponentScenario, UnloadingWithoutInstallFinishesTheRun)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
    // The host unloads without calling Install. The interface is still created and nothing is
    // written, and unloading alone closes the logs with internal status 0.
    scenario.callInstall = false;
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_TRUE(outcome.interfaceCreated);
    EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);
    EXPECT_TRUE(Contains(outcome.engineeringLog, "Internal Exit Status: 0\n")) << outcome.engineeringLog;
    EXPECT_TRUE(Contains(outcome.setupLog, "See log at C:\\mvksystem\\log\\" + outcome.engineeringLogName))
        << outcome.setupLog;
}

// ---------------------------------------------------------- final filters

// Which drives a run flashes, by its options. same: at the image's version;
// newer: above it; older: below it; other: another vendor's drive.
struct FilterCase {
    // The command line for the run.
    std::vector<std::string> arguments;
    // Ids expected to be written, in alphabetical order to match how the test gathers them.
    std::vector<std::string> flashed;
};

class FinalFilterMatrix : public testing::TestWithParam<FilterCase> {};

TEST_P(FinalFilterMatrix, FlashesTheDrivesTheOptionsLeave)
{
    // One drive per case: same at ZVS4, newer at ZVS5, older at ZVS3, and other at ZVS3 from
    // another vendor.
    const DriveMachine machine{{{"same", "ZVS4"}, {"newer", "ZVS5"}, {"older", "ZVS3"}, {"other", "ZVS3", false}}};
    const FilterCase& c = GetParam();
    Scenario scenario;
    WriteDrivePackage(scenario);
    scenario.hardware = machine;
    scenario.SetArguments(c.arguments);
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    // Every option set leaves at least one drive to flash, so each run reports status 1.
    EXPECT_EQ(outcome.hostStatus, 1) << outcome.summary;
    std::vector<std::string> flashed;
    // Ids are probed in alphabetical order, so the list matches the expectation whatever order the
    // drives were written in.
    for (const char* id : {"newer", "older", "other", "same"}) {
        if (outcome.Count(Command::WriteBuffer, id) > 0) {
            flashed.push_back(id);
        }
    }
    EXPECT_EQ(flashed, c.flashed);
}

// Keeps only the letters and digits of the arguments, which gives gtest unique names: /s with /e
// becomes "se", /s with /rewrite becomes "srewrite", and no options becomes "none".
std::string FilterCaseName(const testing::TestParamInfo<FilterCase>& info)
{
    std::string name;
    for (const std::string& argument : info.param.arguments) {
        for (const char c : argument) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            }
        }
    }
    return name.empty() ? "none" : name;
}

// With no options, all three maker drives are flashed. /s keeps only the older drive. /e or
// /rewrite add back the same-version drive, /g adds the newer one, and /f adds every drive, the
// other vendor's included, with or without /s.
INSTANTIATE_TEST_SUITE_P(ComponentScenario, FinalFilterMatrix,
                         testing::Values(FilterCase{{}, {"newer", "older", "same"}},
                                         FilterCase{{"/s"}, {"older"}},
                                         FilterCase{{"/s", "/e"}, {"older", "same"}},
                                         FilterCase{{"/s", "/rewrite"}, {"older", "same"}},
                                         FilterCase{{"/s", "/g"}, {"newer", "older"}},
                                         FilterCase{{"/s", "/f"}, {"newer", "older", "other", "same"}},
                                         FilterCase{{"/f"}, {"newer", "older", "other", "same"}}),
                         FilterCaseName);

TEST(ComponentScenario, SilentRunWithNothingLeftTellsNewerFromUpToDate)
{
    struct Case {
        const char* firmware;
        int internal;
    };
    // Under /s, a drive newer than the image gives internal status 3 and a drive at the image's
    // version gives 2. The host status is 3 either way.
    for (const Case& c : {Case{"ZVS5", 3}, Case{"ZVS4", 2}}) {
        SCOPED_TRACE(c.firmware);
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.hardware = DriveMachine{{{"n0", c.firmware}}};
        scenario.SetArguments({"/s"});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        EXPECT_EQ(outcome.hostStatus, 3);
        EXPECT_TRUE(Contains(outcome.engineeringLog, "Internal Exit Status: " + std::to_string(c.internal) + "\n"));
        // Install state: newer firmware installed, or the package's.
        EXPECT_EQ(outcome.installState, c.internal == 3 ? 3 : 1);
    }
}

TEST(ComponentScenario, AMachineWithoutSupportedDevices)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // Only a host bus adapter, with no drives under it.
    scenario.hardware = [](ScenarioApi& api) { api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType); };
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.installState, 6);
    EXPECT_EQ(outcome.hostStatus, 3);
    EXPECT_EQ(outcome.summary, std::string("\r\n") + kNotAttempted);
    // The setup log's device report answers no.
    EXPECT_TRUE(Contains(outcome.setupLog, "Any Supported?:        no\n"));
}

TEST(ComponentScenario, ArgumentsThatDoNotConvertToTheAnsiCodePageAreRefused)
{
    struct Case {
        std::string argument;
        const char* reason;  // null: accepted
    };
    // The first argument holds bytes the ANSI code page cannot represent. The second runs to 1103
    // bytes, past the 1023 limit. The third is accepted. Argument 2 is the path that follows /d.
    const Case cases[] = {
        {"C:\\\xE4\xB8\xAD.xml", "Command-line argument 2 holds characters that the ANSI code page cannot represent"},
        {"C:\\" + std::string(1100, 'a'), "Command-line argument 2 is longer than 1023 bytes in the ANSI code page"},
        {"C:\\\xC3\xA9t\xC3\xA9.xml", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.substr(0, 20));
        Scenario scenario;
        WriteDrivePackage(scenario);
        scenario.hardware = DriveMachine{{{"n0", "ZVS3"}}};
        scenario.SetArguments({"/d", c.argument});
        const Outcome outcome = scenario.Run();
        ExpectCleanProcess(outcome);
        if (c.reason != nullptr) {
            EXPECT_EQ(outcome.hostStatus, 0);
            // A refused argument ends the run before the hardware interface is created. The reason
            // opens the summary and is also logged.
            EXPECT_EQ(outcome.summary.rfind(std::string("\r\n\t") + c.reason + "\r\n", 0), 0u) << outcome.summary;
            EXPECT_FALSE(outcome.interfaceCreated);
            EXPECT_TRUE(Contains(outcome.setupLog, c.reason));
        } else {
            EXPECT_EQ(outcome.hostStatus, 3) << outcome.summary;
            // The accepted path is written at the drive root under the same bytes as given.
            EXPECT_TRUE(scenario.DriveFileExists("\xC3\xA9t\xC3\xA9.xml"));
        }
    }
}

TEST(ComponentScenario, DeferredOptionDropsDrivesThatCannotDefer)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}, {"n1", "ZVS3"}}};
    // Under /deferred, both drives sit under a host bus adapter and cannot defer. Both are dropped
    // and nothing is written.
    scenario.SetArguments({"/deferred"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 3);
    EXPECT_EQ(outcome.Count(Command::WriteBuffer), 0u);
    // Each drive is reported once.
    const std::string message = "will not be updated because it does not support deferred flashing\n";
    size_t count = 0;
    // Searching again from at + 1 moves past each match, so every occurrence is counted once.
    for (size_t at = outcome.setupLog.find(message); at != std::string::npos;
         at = outcome.setupLog.find(message, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << outcome.setupLog;
    // The closing line counts both dropped drives.
    EXPECT_TRUE(Contains(outcome.setupLog, "Vela Component opted to not flash 2 devices")) << outcome.setupLog;
}

TEST(ComponentScenario, ASelectionFileKeepsDrivesThatCannotDeferUnderTheDeferredOption)
{
    // Chosen in a selection file, a drive is not dropped for lack of
    // deferred support: the user picked it.
    Scenario scenario;
    WriteDrivePackage(scenario);
    scenario.WritePackageFile("selection.xml",
                              "<zv_rom_discovery><type value=\"SAS\"/><takes_effect value=\"immediate\"/><devices>"
                              "<device id=\"n0\"><fw_item><action value=\"upgrade\"/>"
                              "<takes_effect value=\"immediate\"/></fw_item></device>"
                              "</devices></zv_rom_discovery>");
    scenario.hardware = DriveMachine{{{"n0", "ZVS3"}, {"n1", "ZVS3"}}};
    // /deferred with a selection that picks only n0. n0 is kept, and n1, absent from the file,
    // counts as the user's skip.
    scenario.SetArguments({"/deferred", "/u", "selection.xml"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_FALSE(Contains(outcome.setupLog, "does not support deferred flashing")) << outcome.setupLog;
    EXPECT_FALSE(Contains(outcome.setupLog, "Vela Component opted to not flash")) << outcome.setupLog;
    EXPECT_TRUE(Contains(outcome.setupLog, "User opted to not flash 1 device")) << outcome.setupLog;
    // Any host status other than 3 means the run went on to flash.
    EXPECT_NE(outcome.hostStatus, 3) << outcome.summary;
    EXPECT_TRUE(Contains(outcome.engineeringLog, "Flashing device: ")) << outcome.engineeringLog;
}

TEST(ComponentScenario, DeferredDriveUpdateThroughTheController)
{
    Scenario scenario;
    WriteDrivePackage(scenario);
    // One drive, d0, behind controller c0, so /deferred can queue its image there.
    DriveMachine machine{{{"d0", "ZVS3"}}};
    machine.behindController = true;
    scenario.hardware = machine;
    scenario.SetArguments({"/deferred"});
    const Outcome outcome = scenario.Run();
    ExpectCleanProcess(outcome);
    EXPECT_EQ(outcome.hostStatus, 2) << outcome.summary;
    EXPECT_EQ(outcome.summary,
              "Deferred flashes will be performed on next system reboot\r\nA reboot is required to complete update.\r\n");
    // The image goes to the deferred write exactly once and never through a direct download.
    EXPECT_EQ(outcome.Count(Command::WriteDeferredUpdate, "d0"), 1u);
    EXPECT_EQ(outcome.Count(Command::WriteBuffer, "d0"), 0u);
}

} // namespace
