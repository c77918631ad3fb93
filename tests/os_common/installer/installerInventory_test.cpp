// The installer's inventory: candidates and their reports, the answers given
// as properties, and the grouping of the run.
#include "installerTestSupport.h"

#include "os_common/installer/internalStatus.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/sysmod/unreadPart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hal::StorageApiInterface;
using VelaComponent::Installer;
using VelaTest::ScriptedStorageApi;

const char* const kDriveProduct = "TOVRIN2000SAS";

// A SAS drive of the maker with the given firmware, able to take an
// immediate download.
void AddDrive(ScriptedStorageApi& api, const std::string& id, const std::string& parent, const std::string& firmware,
              ScriptedStorageApi::Identifier type = &StorageApiInterface::PhysicalDriveAttrNameType)
{
    api.AddDevice(id, parent, type);
    api.SetValue(id, &StorageApiInterface::PhysicalDriveAttrInterface,
                 &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrModel, std::string("ZV      ") + kDriveProduct);
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrFirmware, firmware);
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER-" + id);
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrTFWDL, "0");
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrActivateUcode, "0");
    api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "24");
    api.SetValue(id, &StorageApiInterface::PhysicalDriveAttrVendor, &StorageApiInterface::PhysicalDriveAttrVendorValueZV);
}

void AddController(ScriptedStorageApi& api, const std::string& id, const std::string& firmware,
                   const std::string& subsystem = "0E5A409C")
{
    api.AddDevice(id, "", &StorageApiInterface::CtrlAttrNameType);
    api.SetAttribute(id, &StorageApiInterface::CtrlAttrSubSystemIdHex, subsystem);
    api.SetAttribute(id, &StorageApiInterface::CtrlAttrFirmware, firmware);
}

class InstallerInventoryTest : public InstallerTest::InstallerTestBase {
protected:
    std::vector<std::string> Ids(const hal::DeviceSet& devices)
    {
        std::vector<std::string> ids;
        for (const hal::DeviceBase* device : devices) {
            ids.push_back(device->GetId());
        }
        return ids;
    }

    // The drive package, and a machine of one drive n0 of the maker behind a
    // host bus adapter, with one attribute of the drive set to the value.
    void UseHbaDrive(ScriptedStorageApi::Identifier attribute, const std::string& value)
    {
        WriteDrivePackage();
        UseHardware([attribute, value](ScriptedStorageApi& api) {
            api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
            AddDrive(api, "n0", "h0", "ZVS3", &StorageApiInterface::NonVelaDriveAttrNameType);
            api.SetAttribute("n0", attribute, value);
        });
    }
};

TEST_F(InstallerInventoryTest, NoSupportedDevice)
{
    WriteDrivePackage();
    UseHardware([](ScriptedStorageApi& api) { AddController(api, "c0", "6.40"); });
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    EXPECT_TRUE(installer.GetSupportedDevices().empty());
    EXPECT_EQ(installer.GetInstallState(), 0);
    EXPECT_EQ(installer.GetOldestDevice(), nullptr);
    EXPECT_TRUE(Contains(SetupLog(), "Any Supported?:        no\r\nComponent Version:     ZVS4\r\n"
                                     "Oldest Device:         n/a (n/a)\r\nImage Version:         ZVS4\r\n"
                                     "Installer State:       0\r\n"))
        << SetupLog();
    // Of the reports only the unsupported devices'.
    EXPECT_TRUE(Contains(Engineering(), "The following devices are not supported by this component\r\n * "));
    EXPECT_FALSE(Contains(Engineering(), "devices are supported"));
    EXPECT_EQ(logger.GetCounter(ComponentLogger::ComponentSkipped), 0);
    EXPECT_EQ(installer.GetCurrentVersionsText(), std::string(7, '\t'));
}

// The inventory is one command pass, begun before the tree is read: what a
// device that did not answer cost it is not paid again in it.
TEST_F(InstallerInventoryTest, TheInventoryBeginsACommandPass)
{
    class PassRecordingApi : public ScriptedStorageApi {
    public:
        PassRecordingApi() : ScriptedStorageApi(true) {}
        void ReenumerateDeviceTree() override
        {
            passesAtTreeRead.push_back(CommandPasses());
            ScriptedStorageApi::ReenumerateDeviceTree();
        }
        std::vector<unsigned> passesAtTreeRead;
    };
    WriteDrivePackage();
    PassRecordingApi* hardware = nullptr;
    VelaComponent::HardwareInterface::SetFactoryForTesting([&hardware]() -> hal::StorageApiInterface* {
        hardware = new PassRecordingApi();
        AddController(*hardware, "c0", "6.40");
        return hardware;
    });
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(hardware->passesAtTreeRead, (std::vector<unsigned>{1}));
    EXPECT_EQ(hardware->CommandPasses(), 1u);
}

// Each inventory learns afresh which devices do not answer: a drive set apart
// for not answering in one is a candidate of the next once it answers again.
TEST_F(InstallerInventoryTest, EachInventoryLearnsAfreshWhichDevicesDoNotAnswer)
{
    WriteDrivePackage();
    ScriptedStorageApi* hardware = nullptr;
    VelaComponent::HardwareInterface::SetFactoryForTesting([&hardware]() -> hal::StorageApiInterface* {
        hardware = new ScriptedStorageApi(true);
        hardware->AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        AddDrive(*hardware, "n0", "h0", "ZVS3", &StorageApiInterface::NonVelaDriveAttrNameType);
        hardware->SetNotAnswering("n0");
        return hardware;
    });
    {
        Installer installer(&logger);
        EXPECT_EQ(Init(installer, {}).first, -1);
        EXPECT_TRUE(installer.GetCandidates().empty());
    }
    ASSERT_NE(hardware, nullptr);
    hardware->SetAnswering("n0");
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    EXPECT_EQ(Ids(installer.GetCandidates()), std::vector<std::string>{"n0"});
}

TEST_F(InstallerInventoryTest, OlderMakerDriveMakesTheUpdateApply)
{
    WriteDrivePackage();
    UseHardware([](ScriptedStorageApi& api) {
        api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        AddDrive(api, "n0", "h0", "ZVS3", &StorageApiInterface::NonVelaDriveAttrNameType);
        AddDrive(api, "n1", "h0", "ZVS5", &StorageApiInterface::NonVelaDriveAttrNameType);
    });
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    EXPECT_EQ(Ids(installer.GetCandidates()), (std::vector<std::string>{"n0", "n1"}));
    EXPECT_EQ(installer.GetInstallState(), 1);
    // Repeated questions give the same answer.
    EXPECT_EQ(installer.GetInstallState(), 1);
    ASSERT_NE(installer.GetOldestDevice(), nullptr);
    EXPECT_EQ(installer.GetOldestDevice()->GetId(), "n0");
    EXPECT_TRUE(Contains(Engineering(), "The following 2 devices are supported\r\n"));
    for (hal::DeviceBase* device : installer.GetCandidates()) {
        EXPECT_EQ(dynamic_cast<hal::FlashDeviceBase*>(device)->GetTakesEffect(), hal::TakesEffectImmediate);
    }
}

TEST_F(InstallerInventoryTest, ControllersAtTheSameVersionTheSmallerIdIsTheOldest)
{
    WritePackageFile("qk654321.xml", VelaTest::ComponentXml("6.60", {{"409C0E5A", "firmware:ctrl"}}, true));
    UseHardware([](ScriptedStorageApi& api) {
        AddController(api, "c1", "6.40");
        AddController(api, "c0", "6.40");
        AddController(api, "c2", "6.52");
        api.AddDevice("enc", "c2", &StorageApiInterface::EnclosureAttrNameType);
    });
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    ASSERT_NE(installer.GetOldestDevice(), nullptr);
    EXPECT_EQ(installer.GetOldestDevice()->GetId(), "c0");
    EXPECT_EQ(installer.GetInstallState(), 1);
    const std::string versions = installer.GetCurrentVersionsText();
    EXPECT_EQ(versions.rfind(std::string(7, '\t'), 0), 0u);
    EXPECT_TRUE(Contains(versions, ": 6.40\t\t\t\t")) << versions;
    EXPECT_TRUE(Contains(versions, ": 6.52\t\t\t\t")) << versions;
}

TEST_F(InstallerInventoryTest, StatusFiltersFollowTheComponentKind)
{
    struct Case {
        bool host;
        bool ignoreStatus;
        const char* report;  // null: no status report
    };
    const Case cases[] = {
        {false, false, "Requires device and all attached and associated devices to have \"OK\" status"},
        {false, true, nullptr},
        {true, false, "Requires host device and its parent device to have \"OK\" status"},
        {true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host ? "host" : "drive") + (c.ignoreStatus ? " ignoring status" : ""));
        ComponentLogger log;
        if (c.host) {
            std::filesystem::remove(sandbox.Host("pkg/qk123456.xml"));
            WritePackageFile("qk654321.xml", VelaTest::ComponentXml("6.60", {{"409C0E5A", "firmware:ctrl"}}, true));
        } else {
            std::filesystem::remove(sandbox.Host("pkg/qk654321.xml"));
            WriteDrivePackage();
        }
        UseHardware([&](ScriptedStorageApi& api) {
            AddController(api, "c0", "6.40");
            AddDrive(api, "d0", "c0", "ZVS3");
            // Both the controller and its drive report a failure; the
            // controller has lost communication.
            api.SetAttribute("c0", &StorageApiInterface::CtrlAttrStatus, "FAILED");
            api.SetValue("c0", &StorageApiInterface::CtrlAttrState,
                         &StorageApiInterface::CtrlAttrStateValueCommunicationError);
            api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrStatus, "FAILED");
        });
        Installer installer(&log);
        std::vector<std::string> words;
        if (c.ignoreStatus) {
            words.push_back("/force-ignore-bad-dev-status");
        }
        EXPECT_EQ(Init(installer, words).first, -1);
        const std::string supported = c.host ? "c0" : "d0";
        if (c.report != nullptr) {
            EXPECT_TRUE(Contains(log.GetSummaryText(), c.report)) << log.GetSummaryText();
            EXPECT_TRUE(installer.GetCandidates().empty());
            EXPECT_EQ(log.GetCounter(ComponentLogger::ComponentSkipped), 1);
        } else {
            EXPECT_FALSE(Contains(log.GetSummaryText(), "status")) << log.GetSummaryText();
            EXPECT_EQ(Ids(installer.GetCandidates()), std::vector<std::string>{supported});
        }
        VelaComponent::LibraryContext::Withdraw();
        VelaComponent::HardwareInterface::Destroy();
    }
}

TEST_F(InstallerInventoryTest, ADriveWithoutAnyDownloadModeIsDropped)
{
    UseHbaDrive(&StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "0");
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    EXPECT_TRUE(installer.GetCandidates().empty());
    EXPECT_EQ(Ids(installer.GetSupportedDevices()), std::vector<std::string>{"n0"});
    EXPECT_TRUE(Contains(SetupLog(), "will not be updated because it does not support deferred or immediate "
                                     "flashing online"))
        << SetupLog();
    EXPECT_EQ(logger.GetCounter(ComponentLogger::ComponentSkipped), 1);
    // The summary the host reads names it too.
    const std::vector<std::string>& lines = installer.GetUnreadDeviceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Device Drive SER-n0 (Generic HBA  in Slot ) will not be updated because it does not support deferred or immediate flashing online\n");
}

// A drive set apart for its SCSI level is named, with the reason, in what
// the summary the host reads begins with, as in the setup log.
TEST_F(InstallerInventoryTest, ADriveSetApartForItsScsiLevelIsNamedForTheSummary)
{
    UseHbaDrive(&StorageApiInterface::PhysicalDriveAttrSPCRev, "3");
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    EXPECT_TRUE(installer.GetCandidates().empty());
    const std::string reason = "Disk devices must have SPC-2, SPC-3, or SPC-4";
    EXPECT_TRUE(Contains(SetupLog(), reason)) << SetupLog();
    std::string lines;
    for (const std::string& line : installer.GetUnreadDeviceLines()) {
        lines += line;
    }
    EXPECT_TRUE(Contains(lines, "The following 1 device(s) will not be updated\n")) << lines;
    EXPECT_TRUE(Contains(lines, "Reason:\n" + reason + "\n")) << lines;
}

// Behind a controller whose line tells of its drives (none listed, or, its
// listing failed, those found in its boxes not read), the devices the
// library lists as unread or that do not answer, however deep below it, are
// told by the controller's one line. One behind a controller read whole has
// a line of its own. The logs name every one.
TEST_F(InstallerInventoryTest, DevicesBehindAControllerThatListedNoDriveAreToldByItsLineAlone)
{
    WriteDrivePackage();
    UseHardware([](ScriptedStorageApi& api) {
        const unsigned drivesUnlisted = Core::SysMod::Bit(Core::SysMod::UnreadPart::Drives);
        AddController(api, "c0", "6.40");
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrMarketName, "Vela Array 800");
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSlot, "3");
        api.SetUnreadParts("c0", drivesUnlisted | Core::SysMod::Bit(Core::SysMod::UnreadPart::LogicalDrives));
        api.AddDevice("c0-u0", "c0", ATTR_VALUE_TYPE_UNREAD_DEVICE);
        api.AddDevice("c0-enc", "c0", &StorageApiInterface::EnclosureAttrNameType);
        api.AddDevice("c0-u1", "c0-enc", ATTR_VALUE_TYPE_UNREAD_DEVICE);
        AddController(api, "c1", "6.40");
        api.AddDevice("c1-u0", "c1", ATTR_VALUE_TYPE_UNREAD_DEVICE);
        AddDrive(api, "c1-d0", "c1", "ZVS3");
        api.SetNotAnswering("c1-d0");
        AddController(api, "c2", "6.40");
        api.SetAttribute("c2", &StorageApiInterface::CtrlAttrMarketName, "Vela Array 800");
        api.SetAttribute("c2", &StorageApiInterface::CtrlAttrSlot, "4");
        api.SetUnreadParts("c2", drivesUnlisted);
        api.AddDevice("c2-enc", "c2", &StorageApiInterface::EnclosureAttrNameType);
        AddDrive(api, "c2-d0", "c2-enc", "ZVS3");
        api.SetNotAnswering("c2-d0");
    });
    Installer installer(&logger);
    Init(installer, {});
    const std::vector<std::string> expected = {
        "Device c1-u0 could not be read; see the engineering log\n",
        "Vela Array 800 in Slot 3 could not be read completely; its drives were not listed and its logical drives "
        "were not read; see the engineering log\n",
        "Vela Array 800 in Slot 4 could not be read completely; its drives could not be identified; see the "
        "engineering log\n",
        "Drive SER-c1-d0 ( in Slot ) could not be read; see the engineering log\n",
    };
    EXPECT_EQ(installer.GetUnreadDeviceLines(), expected);
    for (const char* named : {"Device c0-u0 could not be read", "Device c0-u1 could not be read",
                              "Device c1-u0 could not be read", "Vela Array 800 in Slot 3 could not be read completely",
                              "Vela Array 800 in Slot 4 could not be read completely", " * Drive SER-c1-d0",
                              " * Drive SER-c2-d0"}) {
        EXPECT_TRUE(Contains(Engineering(), named)) << named << "\n" << Engineering();
        EXPECT_TRUE(Contains(SetupLog(), named)) << named << "\n" << SetupLog();
    }
}

// A controller read in part says what its inventory lacks, judged against
// what is below it: the drives clause says none were listed only where no
// drive is below it, some where fewer are below it than its own listing
// reported, that they could not be identified where no listing of them
// answered and none below it was read, and "may not have been" where a
// listing failed that nothing checks; a give-up of drives or logical drives
// leaves nothing to say once as many distinct ones are below it as its own
// listing reported. Its enclosures clause says none were read only where
// none is below it, some where a listing of them failed or another send
// showed one missed. Each part it left unread is told, in turn. A device that
// could not be read below it is named on its own line, unless the
// controller's line tells of its drives.
TEST_F(InstallerInventoryTest, AControllerReadInPartSaysWhatItLeftUnread)
{
    using Core::SysMod::Bit;
    using Core::SysMod::UnreadPart;
    const unsigned drives = Bit(UnreadPart::Drives);
    const unsigned logical = Bit(UnreadPart::LogicalDrives);
    const unsigned enclosures = Bit(UnreadPart::Enclosures);
    const struct Case {
        const char* name;
        // 0: the communication-error state alone.
        unsigned parts;
        // What the controller's own listings reported (-1: none answered)
        // and how many are below it, of drives and of logical drives.
        long listedDrives;
        int drivesBelow;
        long listedLogical;
        int logicalBelow;
        // Empty: the controller is not named.
        const char* what;
        bool folded;
        // Whether the drives below it were read, and how many enclosures
        // are below it.
        bool drivesRead = true;
        int enclosuresBelow = 0;
    } cases[] = {
        {"drives, none below", drives, -1, 0, -1, 0, "its drives were not listed", true},
        {"drives, one below, no listing answered", drives, -1, 1, -1, 0,
         "some of its drives may not have been listed", true},
        {"drives, one below not read, no listing answered", drives, -1, 1, -1, 0,
         "its drives could not be identified", true, false},
        {"drives, one below not read and not identified, no listing answered",
         drives | Bit(UnreadPart::UnidentifiedDrives), -1, 1, -1, 0, "its drives could not be identified", true,
         false},
        {"drives, fewer below than listed", drives, 2, 1, -1, 0, "some of its drives were not listed", true},
        {"drives, none below of those listed", drives, 2, 0, -1, 0, "its drives were not listed", true},
        {"drives, every one listed below", drives, 2, 2, -1, 0, "", false},
        {"drives and enclosures, none below", drives | enclosures, -1, 0, -1, 0,
         "its drives were not listed and its enclosures were not read", true},
        {"drives and enclosures, every drive listed below", drives | enclosures, 1, 1, -1, 0,
         "its enclosures were not read", false},
        {"some drives and some enclosures behind an expander",
         Bit(UnreadPart::SomeDrives) | Bit(UnreadPart::SomeEnclosures), -1, 1, -1, 0,
         "some of its drives may not have been listed and some of its enclosures may not have been read", true},
        {"some drives behind an expander, every one listed below", Bit(UnreadPart::SomeDrives), 1, 1, -1, 0, "",
         false},
        {"some enclosures, and all of them", Bit(UnreadPart::SomeEnclosures) | enclosures, -1, 0, -1, 0,
         "its enclosures were not read", false},
        {"logical drives", logical, -1, 0, -1, 0, "its logical drives were not read", false},
        {"logical drives, fewer below than listed", logical, -1, 0, 2, 1, "its logical drives were not read", false},
        {"logical drives, every one listed below", logical, -1, 0, 1, 1, "", false},
        {"enclosures", enclosures, -1, 0, -1, 0, "its enclosures were not read", false},
        {"enclosures, one below", enclosures, -1, 0, -1, 0, "some of its enclosures were not read", false, true, 1},
        {"enclosures missed, as another send showed", Bit(UnreadPart::MissedEnclosures), -1, 0, -1, 0,
         "some of its enclosures were not read", false, true, 1},
        {"enclosures missed and perhaps more", Bit(UnreadPart::MissedEnclosures) | Bit(UnreadPart::SomeEnclosures), -1,
         0, -1, 0, "some of its enclosures were not read", false, true, 1},
        {"some enclosures perhaps, one below", Bit(UnreadPart::SomeEnclosures), -1, 0, -1, 0,
         "some of its enclosures may not have been read", false, true, 1},
        {"logical drives and enclosures", logical | enclosures, -1, 0, -1, 0,
         "its logical drives were not read and its enclosures were not read", false},
        {"drives not identified", Bit(UnreadPart::UnidentifiedDrives), -1, 1, -1, 0,
         "some of its drives could not be identified", false},
        {"drives not identified, logical drives and enclosures",
         Bit(UnreadPart::UnidentifiedDrives) | logical | enclosures, -1, 1, -1, 0,
         "some of its drives could not be identified, its logical drives were not read and its enclosures were not "
         "read",
         false},
        {"information", Bit(UnreadPart::Information), -1, 0, -1, 0, "some of its information was not read", false},
        // A controller that stopped answering was not asked for its boxes
        // or its logical drives: none is below it.
        {"the controller itself", Bit(UnreadPart::Device), -1, 0, -1, 0,
         "its logical drives were not read and its enclosures were not read", false},
        {"the controller itself, having no logical drive", Bit(UnreadPart::Device), -1, 0, 0, 0,
         "its enclosures were not read", false},
        // What is below it was read before it stopped answering.
        {"the controller itself, an enclosure below", Bit(UnreadPart::Device), -1, 0, -1, 0,
         "its logical drives were not read", false, true, 1},
        {"communication error", 0, -1, 0, -1, 0,
         "its drives were not listed, its logical drives were not read and its enclosures were not read", true},
        {"communication error, every drive and logical drive listed below", 0, 1, 1, 1, 1,
         "its enclosures were not read", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's inventory over hardware of its own.
        VelaComponent::HardwareInterface::Destroy();
        WriteDrivePackage();
        UseHardware([&c](ScriptedStorageApi& api) {
            AddController(api, "c0", "6.40");
            api.SetAttribute("c0", &StorageApiInterface::CtrlAttrMarketName, "Vela Array 800");
            api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSlot, "3");
            if (c.parts == 0) {
                api.SetValue("c0", &StorageApiInterface::CtrlAttrState,
                             &StorageApiInterface::CtrlAttrStateValueCommunicationError);
            } else {
                api.SetUnreadParts("c0", c.parts);
            }
            api.SetListedCount("c0", Bit(UnreadPart::Drives), c.listedDrives);
            api.SetListedCount("c0", Bit(UnreadPart::LogicalDrives), c.listedLogical);
            for (int i = 0; i < c.drivesBelow; ++i) {
                AddDrive(api, "c0-d" + std::to_string(i), "c0", "ZVS5");
                if (!c.drivesRead) {
                    api.SetNotAnswering("c0-d" + std::to_string(i));
                }
            }
            for (int i = 0; i < c.enclosuresBelow; ++i) {
                api.AddDevice("c0-e" + std::to_string(i), "c0", &StorageApiInterface::EnclosureAttrNameType);
            }
            for (int i = 0; i < c.logicalBelow; ++i) {
                api.AddDevice("c0-l" + std::to_string(i), "c0", &StorageApiInterface::LunAttrNameType);
            }
            // Listed by the controller, but not read.
            api.AddDevice("c0-u0", "c0", ATTR_VALUE_TYPE_UNREAD_DEVICE);
        });
        Installer installer(&logger);
        Init(installer, {});
        std::vector<std::string> expected;
        if (!c.folded) {
            expected.push_back("Device c0-u0 could not be read; see the engineering log\n");
        }
        if (*c.what != '\0') {
            expected.push_back("Vela Array 800 in Slot 3 could not be read completely; " + std::string(c.what) +
                               "; see the engineering log\n");
        }
        EXPECT_EQ(installer.GetUnreadDeviceLines(), expected);
    }
}

TEST_F(InstallerInventoryTest, OneHostTaskPerControllerAndOneDriveTaskPerArray)
{
    WriteDrivePackage();
    UseHardware([](ScriptedStorageApi& api) {
        for (const std::string controller : {"c1", "c0"}) {
            AddController(api, controller, "6.40");
            for (const std::string array : {"a0", "a1"}) {
                const std::string arrayId = controller + "-" + array;
                api.AddDevice(arrayId, controller, &StorageApiInterface::ArrayAttrNameType);
                for (const std::string drive : {"d0", "d1"}) {
                    const std::string driveId = arrayId + "-" + drive;
                    AddDrive(api, driveId, controller, "ZVS3");
                    api.Associate(driveId, arrayId);
                }
            }
            api.AddDevice(controller + "-enc", controller, &StorageApiInterface::EnclosureAttrNameType);
            api.AddDevice(controller + "-sep", controller + "-enc", &StorageApiInterface::SEPAttrNameType);
        }
    });
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    // Every flashable node of the tree, grouped.
    hal::DeviceSet all;
    std::function<void(hal::DeviceBase*)> collect = [&](hal::DeviceBase* node) {
        for (hal::DeviceBase* child : node->GetChildren()) {
            const hal::DeviceType type = hal::GetDeviceType(*child);
            if (type == hal::Controller || type == hal::PhysicalDrive || type == hal::SEP) {
                all.insert(child);
            }
            collect(child);
        }
    };
    ASSERT_FALSE(installer.GetCandidates().empty());
    hal::DeviceBase* top = *installer.GetCandidates().begin();
    while (top->GetParent() != nullptr) {
        top = top->GetParent();
    }
    collect(top);
    const Installer::DeviceGroups groups = installer.GroupDevices(all);
    ASSERT_EQ(groups.size(), 2u);
    std::vector<std::string> hostKeys;
    for (const auto& [key, devices] : groups.at(0)) {
        hostKeys.push_back(key + ":" + std::to_string(devices.size()));
    }
    EXPECT_EQ(hostKeys, (std::vector<std::string>{"c0:2", "c1:2"}));
    std::vector<std::string> driveKeys;
    for (const auto& [key, devices] : groups.at(1)) {
        driveKeys.push_back(key + ":" + std::to_string(devices.size()));
    }
    EXPECT_EQ(driveKeys, (std::vector<std::string>{"c0_c0-a0:2", "c0_c0-a1:2", "c1_c1-a0:2", "c1_c1-a1:2"}));
}

TEST_F(InstallerInventoryTest, DeviceListReport)
{
    EXPECT_EQ(Installer::FormatDeviceList(hal::DeviceSet(), "Title", "Why"), "");
    WriteDrivePackage();
    UseHardware([](ScriptedStorageApi& api) {
        api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        AddDrive(api, "n0", "h0", "ZVS3", &StorageApiInterface::NonVelaDriveAttrNameType);
    });
    Installer installer(&logger);
    EXPECT_EQ(Init(installer, {}).first, -1);
    const hal::DeviceBase* drive = *installer.GetCandidates().begin();
    EXPECT_EQ(Installer::FormatDeviceList(installer.GetCandidates(), "Title", "Why"),
              "Title\n * " + drive->GetDescription() + "\nReason:\nWhy\n");
}

TEST_F(InstallerInventoryTest, DiscoveryFileInTheLogFolder)
{
    WriteDrivePackage();
    UseHardware([](ScriptedStorageApi& api) {
        api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        AddDrive(api, "n0", "h0", "ZVS3", &StorageApiInterface::NonVelaDriveAttrNameType);
    });
    std::filesystem::create_directories(sandbox.Host("mvksystem/log"));
    Installer installer(&logger);
    const auto [code, text] = Init(installer, {"/d"});
    EXPECT_EQ(code, VelaComponent::NoFlashAttemptMade);
    EXPECT_EQ(text, "\n\tDevice discovery complete");
    const std::string discovery = sandbox.ReadFile("mvksystem/log/qk123456_disc.xml");
    EXPECT_TRUE(Contains(discovery, "<device id=\"n0\">")) << discovery;
    // The file is the document as the engineering log shows it.
    EXPECT_TRUE(Contains(Engineering(), "Generating discovery file at C:\\mvksystem\\log\\qk123456_disc.xml"));
}

} // namespace
