/*
 * Tests the host flash task against a scripted storage API: each test adds controllers, enclosures
 * with SEPs, drives and attributes to that API, builds a task over chosen nodes, runs it, and
 * checks the commands recorded per device together with the task's status, status message,
 * time-outs and log text. The fixture's SetUp parses a component XML at version 6.60 and writes a
 * controller image and a SEP image into the package folder. Devices must be added before Task()
 * builds the nodes, but attributes changed after Task() and before Run() still steer the run.
 * Hooks a test installs on the API are cleared after each run so later cases in the same loop
 * start clean.
 */
#include "os_common/flash/hostFlashTask.h"

#include "flashTaskTestSupport.h"
#include "os_common/generic/stringHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using FlashTaskTest::Command;
using FlashTaskTest::TaskTest;
using hal::StorageApiInterface;
using VelaComponent::HostFlashTask;

// Ids are compared exactly as written: the LowerCaseSubsystemId case below shows a lower-case
// spelling of kGuarded is not refused.
const char* const kGuarded = "1E5A3243";     // driver guard list only
const char* const kGuarded100 = "1E5A1920";  // version 100.18.2.64 list only
const char* const kBootStrap = "1E5A0A1E";   // boot-strap list (and driver guard list): the built-in controller
const char* const kPlain = "0E5A409C";       // no list

class HostFlashTaskTest : public TaskTest {
protected:
    // Options come first, then the component XML at 6.60; the controller image is tagged 6.60 to
    // match it, which ImageVersionMustMatchTheComponentXml breaks on purpose.
    void SetUp() override
    {
        SetUpOptions();
        component.Parse(VelaTest::ComponentXml("6.60", {}, true).c_str());
        WriteImage({{'t', "ctrl"}, {'v', "6.60"}}, ctrlImage);
        WriteImage({{'t', "sep"}}, sepImage);
    }

    void Controller(const std::string& id, const std::string& subsystemId = kPlain)
    {
        api.AddDevice(id, "", &StorageApiInterface::CtrlAttrNameType);
        Set(id, &StorageApiInterface::CtrlAttrSubSystemIdHex, subsystemId);
        Set(id, &StorageApiInterface::CtrlAttrFirmware, "6.40");
        Set(id, &StorageApiInterface::CtrlAttrDriverName, "ZvCISSS3.sys");
        Set(id, &StorageApiInterface::CtrlAttrDriverVersion, "106.12.4.0");
        SetValue(id, &StorageApiInterface::CtrlCacheAttrStatus, &StorageApiInterface::CtrlCacheAttrStatusValueOk);
        // It answers identify, holding no image for the next reboot.
        api.SetReply(id, Command::IdentifyController, std::vector<unsigned char>(1024, 0));
    }

    // An enclosure under the adapter holding one SEP.
    void Sep(const std::string& id, const std::string& adapter, const std::string& product = "SEP-1")
    {
        // Each SEP gets its own enclosure "enc-<id>", and the product goes on both the SEP and the
        // enclosure attribute; ChipVendorControllerBlade later overrides only the enclosure one.
        const std::string enclosure = "enc-" + id;
        api.AddDevice(enclosure, adapter, &StorageApiInterface::EnclosureAttrNameType);
        api.AddDevice(id, enclosure, &StorageApiInterface::SEPAttrNameType);
        Set(id, &StorageApiInterface::SEPAttrProduct, product);
        Set(id, &StorageApiInterface::EnclosureAttrProduct, product);
    }

    // The drive counter is shared by every call in a test, so ids never repeat: Drives("c0", 2)
    // gives c0-d0 and c0-d1, and a later Drives("c1", 1) gives c1-d2.
    void Drives(const std::string& controller, int count, Identifier interfaceValue =
                                                             &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS)
    {
        for (int i = 0; i < count; ++i) {
            const std::string id = controller + "-d" + std::to_string(drives++);
            api.AddDevice(id, controller, &StorageApiInterface::PhysicalDriveAttrNameType);
            SetValue(id, &StorageApiInterface::PhysicalDriveAttrInterface, interfaceValue);
            // It answers the reads of what it runs.
            api.SetReply(id, Command::Inquiry, VelaTest::ScriptedStorageApi::InquiryData("ZV", "DRIVE", "ZVS3"));
            api.SetReply(id, Command::IdentifyDevice, VelaTest::ScriptedStorageApi::IdentifyDeviceData("ZVS3"));
        }
    }

    std::unique_ptr<HostFlashTask> Task(const std::vector<std::string>& ids)
    {
        // Build() must run before Nodes() so the nodes reflect every device added so far; the task
        // is returned unrun so a test can capture its pointer or change attributes first.
        Build();
        return std::make_unique<HostFlashTask>(Nodes(ids), decoder, folder, &component, &taskXml, &logger, &options);
    }

    std::unique_ptr<HostFlashTask> Run(const std::vector<std::string>& ids)
    {
        auto task = Task(ids);
        task->Run();
        return task;
    }

    void SeedDownshift(const std::string& controller, unsigned char value)
    {
        // Clearing the calls keeps this seeding write out of the WriteBootStrap calls the test
        // later counts.
        api.WriteBootStrap(controller, &value, 1, HostFlashTask::kDownshiftOffset);
        api.ClearCalls();
    }

    // Counts only calls recorded since the last ClearCalls().
    std::size_t Sent(Command command, const std::string& id) { return CallsOf(command, id).size(); }
    // Keeps the order in which the API recorded the calls, so a test can check pause and resume
    // order.
    std::vector<Command> CommandsTo(const std::string& id)
    {
        std::vector<Command> commands;
        for (const auto& call : api.Calls()) {
            if (call.id == id) {
                commands.push_back(call.command);
            }
        }
        return commands;
    }

    const std::string ctrlImage = "CONTROLLER-FIRMWARE-IMAGE";
    const std::string sepImage = "SEP-FIRMWARE-IMAGE";
    // Next drive number; see Drives().
    int drives = 0;
};

// ----- controllers

TEST_F(HostFlashTaskTest, ControllerImageIsWrittenTwice)
{
    Controller("c0");
    HostFlashTask* running = nullptr;
    std::vector<double> timeouts;
    // The hook dereferences running, so running must be set before Run(), as it is below; the hook
    // samples the task's time-out at each controller write.
    api.hook = [&](Command command, const std::string&) {
        if (command == Command::FlashController) {
            timeouts.push_back(running->GetTimeout());
        }
    };
    auto task = Task({"c0"});
    running = task.get();
    task->Run();
    // Status 21 is the one reported with the deferred-flash message, and a single reboot-needed
    // count is logged for the two writes.
    EXPECT_EQ(task->GetStatus(), 21);
    EXPECT_EQ(task->GetStatusMessage(), "Deferred flashes will be performed on next system reboot");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::RebootNeeded), 1);

    const auto writes = CallsOf(Command::FlashController, "c0");
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& write : writes) {
        EXPECT_EQ(std::string(write.data.begin(), write.data.end()), ctrlImage);
    }
    const std::vector<uint32_t> sleeps = clock.clock().Sleeps();
    // A 500 sleep must appear somewhere among the virtual clock's sleeps.
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 500u), sleeps.end());
    // The writes run under the normal time-out: the commands they send each
    // carry their own.
    EXPECT_EQ(timeouts, (std::vector<double>{30.0, 30.0}));
    EXPECT_EQ(task->GetTimeout(), 30.0);
    EXPECT_TRUE(Contains(SetupLog(), "success\r\n"));
    EXPECT_TRUE(Contains(SetupLog(), "Vela Array flash confirmed successfully"));
}

// A failed first write leaves nothing staged: the flash failed. A failed
// second write leaves the first write's image staged: the outcome says the
// reboot activates it, and the setup log says the rewrite failed.
TEST_F(HostFlashTaskTest, FailedControllerWrites)
{
    struct Case {
        const char* name;
        int failures;
        std::size_t writes;
        int status;
        bool rewriteFailed;
    };
    // FirstFails fails the very first write, so the rewrite is never sent and the status is 107;
    // SecondFails instead arms one failure from the hook once one write is recorded, so both
    // writes are sent and only the second fails, leaving status 21.
    for (const Case& c : {Case{"FirstFails", 1, 1, 107, false}, Case{"SecondFails", 0, 2, 21, true}}) {
        SCOPED_TRACE(c.name);
        // Removing and re-adding c0 gives each case a fresh controller under the same id; the
        // drive counter still runs on, so the second case's drives are c0-d2 and c0-d3.
        api.RemoveDevice("c0");
        Controller("c0", kBootStrap);
        Drives("c0", 2);
        if (c.failures != 0) {
            api.FailCommand("c0", Command::FlashController, c.failures);
        } else {
            api.hook = [&](Command command, const std::string& id) {
                if (command == Command::FlashController && Sent(Command::FlashController, id) == 1) {
                    api.FailCommand(id, Command::FlashController, 1);
                }
            };
        }
        // Calls made while setting up are dropped so the write counts below are per case.
        api.ClearCalls();
        auto task = Run({"c0"});
        // The hook captures this case's locals by reference, so it must not outlive the loop body.
        api.hook = nullptr;
        const std::string description = Node("c0")->GetDescription();
        EXPECT_EQ(task->GetStatus(), c.status);
        EXPECT_EQ(task->GetStatusMessage(),
                  c.status == 21 ? std::string("Deferred flashes will be performed on next system reboot")
                                 : "Flash failed\n\tDevice " + description + " of type 10 failed to flash");
        EXPECT_EQ(Sent(Command::FlashController, "c0"), c.writes);
        EXPECT_EQ(Contains(SetupLog(), "The second write of the image failed; the image of the first write stays "
                                       "staged and the next reboot activates it\r\n"),
                  c.rewriteFailed);
        // The boot-strap step runs whatever the writes gave.
        EXPECT_EQ(Sent(Command::ReadBootStrap, "c0"), 1u);
    }
}

TEST_F(HostFlashTaskTest, DriverGuard)
{
    struct Case {
        const char* name;
        const char* driver;
        const char* version;
        const char* subsystemId;
        bool refused;
    };
    const Case cases[] = {
        {"VersionAsSubstring", "ZvCISSS3.sys", "6.18.2.32.9", kGuarded, true},
        {"Version64", "ZvCISSS3.sys", "6.18.2.64", kGuarded, true},
        {"Version100OnFirstList", "ZvCISSS3.sys", "100.18.2.64", kGuarded, true},
        {"LowerCaseDriverName", "zvcisss3.sys", "6.18.2.64", kGuarded, false},
        {"Version100OnSecondList", "ZvCISSS3.sys", "100.18.2.64", kGuarded100, true},
        {"Version64OnSecondList", "ZvCISSS3.sys", "6.18.2.64", kGuarded100, false},
        {"UnlistedController", "ZvCISSS3.sys", "100.18.2.64", kPlain, false},
        {"OtherVersion", "ZvCISSS3.sys", "106.12.4.0", kGuarded, false},
        {"LowerCaseSubsystemId", "ZvCISSS3.sys", "6.18.2.64", "1e5a3243", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Devices accumulate in the API across cases, so each case needs its own id.
        const std::string id = std::string("g") + c.name;
        Controller(id, c.subsystemId);
        Set(id, &StorageApiInterface::CtrlAttrDriverName, c.driver);
        Set(id, &StorageApiInterface::CtrlAttrDriverVersion, c.version);
        // The setup log accumulates over the loop, so the count before the run is subtracted to
        // get this case's notices.
        const std::size_t notices = CountOf(SetupLog(), "This component cannot be installed with the Windows");
        auto task = Run({id});
        EXPECT_EQ(task->GetStatus(), c.refused ? 107 : 21);
        EXPECT_EQ(Sent(Command::FlashController, id), c.refused ? 0u : 2u);
        EXPECT_EQ(CountOf(SetupLog(), "This component cannot be installed with the Windows") - notices,
                  c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(task->GetStatusMessage(), "Flash failed");
            // The notice spells the driver name in upper case whatever the attribute holds.
            EXPECT_TRUE(Contains(SetupLog(), "ZVCISSS3.sys driver version " + std::string(c.version) +
                                                 ".  Please update the ZVCISSS3.sys driver"));
        }
    }
}

TEST_F(HostFlashTaskTest, GuardListsAreDisjointAndHoldTheBootStrapControllers)
{
    // The list sizes are fixed here, so editing a list means editing these counts.
    EXPECT_EQ(HostFlashTask::DriverGuardIds.size(), 13u);
    EXPECT_EQ(HostFlashTask::DriverGuardIds100.size(), 16u);
    EXPECT_EQ(HostFlashTask::BootStrapIds.size(), 2u);
    EXPECT_EQ(HostFlashTask::BladeImageTable.size(), 1u);
    for (const std::string& id : HostFlashTask::DriverGuardIds) {
        EXPECT_FALSE(ListContainsString(HostFlashTask::DriverGuardIds100, id)) << id;
    }
    for (const std::string& id : HostFlashTask::BootStrapIds) {
        EXPECT_TRUE(ListContainsString(HostFlashTask::DriverGuardIds, id)) << id;
    }
    // Each blade row maps a boot-strap controller id and a blade product to an image file whose
    // name ends, in any case, with .bin.fw.
    for (const auto& row : HostFlashTask::BladeImageTable) {
        EXPECT_TRUE(ListContainsString(HostFlashTask::BootStrapIds, row.first.first));
        EXPECT_TRUE(ListContainsString(HostFlashTask::StorageBladeProducts, row.first.second));
        EXPECT_TRUE(EndsWith(row.second, ".bin.fw", true));
    }
}

TEST_F(HostFlashTaskTest, BootStrapDecisionTable)
{
    struct Case {
        unsigned char current;
        int drives;
        int seps;
        int ssds;
        bool change;
        unsigned char downshift;
        unsigned char checksum;
    };
    // Traced rows: byte 0 with 8 drives and 1 SEP (or 1 drive) becomes downshift 2, checksum 0xFE;
    // 9 drives, no drives, 2 SEPs or an SSD leave 0 alone. Byte 2 is reset to 0 with 9 drives or
    // with an SSD, and kept with 8 drives. Byte 1 is kept in both its rows, 5 is set to 2, and
    // 0xFF with 9 drives is reset to 0.
    const Case cases[] = {
        {0, 8, 1, 0, true, 2, 0xFE},  {0, 1, 0, 0, true, 2, 0xFE},  {0, 9, 1, 0, false, 0, 0},
        {0, 0, 0, 0, false, 0, 0},    {0, 4, 2, 0, false, 0, 0},    {0, 4, 1, 1, false, 0, 0},
        {2, 9, 1, 0, true, 0, 0},     {2, 8, 1, 0, false, 0, 0},    {2, 4, 0, 1, true, 0, 0},
        {1, 8, 1, 0, false, 0, 0},    {1, 9, 1, 0, false, 0, 0},    {5, 8, 1, 0, true, 2, 0xFE},
        {0xFF, 9, 0, 0, true, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.current) << ", " << c.drives << " drives, " << c.seps
                                        << " SEPs, " << c.ssds << " SSDs");
        // Ids b0, b1 and so on keep each row's devices apart in the shared API.
        const std::string id = "b" + std::to_string(n++);
        Controller(id, kBootStrap);
        Drives(id, c.drives);
        Drives(id, c.ssds, &StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSAS);
        for (int s = 0; s < c.seps; ++s) {
            Sep(id + "-sep" + std::to_string(s), id);
        }
        auto task = Task({id});
        uint8_t downshift = 0;
        uint8_t checksum = 0;
        // The call only computes; it reports through its result whether a change is due and fills
        // the two bytes only then, leaving them 0 otherwise.
        EXPECT_EQ(task->ComputeBootStrapValues(Node(id), c.current, downshift, checksum), c.change);
        EXPECT_EQ(downshift, c.downshift);
        EXPECT_EQ(checksum, c.checksum);
        // The checksum makes the pair sum to zero modulo 256: 2 + 0xFE = 0x100, which truncates to
        // 0.
        EXPECT_EQ(static_cast<uint8_t>(downshift + checksum), 0);
    }
    // The first row's counts are logged while the values are computed.
    EXPECT_TRUE(Contains(Engineering(), "Number of SSDs: 0 Drives: 8 SEPs: 1"));
}

TEST_F(HostFlashTaskTest, BootStrapBytesAfterAControllerFlash)
{
    struct Case {
        const char* name;
        const char* subsystemId;
        bool cacheOk;
        unsigned char current;
        int drives;
        bool read;
        std::vector<unsigned> writtenOffsets;
    };
    // The boot-strap bytes are read only for a controller on BootStrapIds whose cache status is
    // OK; when a change is due, the downshift byte at 0x7FD is written before the checksum byte at
    // 0x7FE. In every row the controller flash itself still ends with status 21.
    const Case cases[] = {
        {"Adjusted", kBootStrap, true, 0, 8, true, {0x7FD, 0x7FE}},
        {"Reset", kBootStrap, true, 2, 9, true, {0x7FD, 0x7FE}},
        {"Kept", kBootStrap, true, 1, 8, true, {}},
        {"NotOnTheList", kGuarded, true, 0, 8, false, {}},
        {"CacheNotOk", kBootStrap, false, 0, 8, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("x") + c.name;
        Controller(id, c.subsystemId);
        Set(id, &StorageApiInterface::CtrlAttrDriverVersion, "106.12.4.0");
        if (!c.cacheOk) {
            Set(id, &StorageApiInterface::CtrlCacheAttrStatus, "FAILED");
        }
        Drives(id, c.drives);
        Sep(id + "-sep", id);
        // Seeds this row's current byte after the devices exist and drops the seeding call from
        // the record.
        SeedDownshift(id, c.current);
        auto task = Run({id});
        EXPECT_EQ(task->GetStatus(), 21);
        EXPECT_EQ(Sent(Command::ReadBootStrap, id), c.read ? 1u : 0u);
        std::vector<unsigned> offsets;
        for (const auto& call : CallsOf(Command::WriteBootStrap, id)) {
            offsets.push_back(call.param2);
        }
        EXPECT_EQ(offsets, c.writtenOffsets);
    }

    // The checksum byte is written only after the downshift byte was.
    Controller("xw", kBootStrap);
    Drives("xw", 3);
    // One failed write: the first boot-strap write fails, the checksum write is then skipped, and
    // the status stays 21. The log shows the bytes read as 0 and the computed 2 and fe.
    api.FailCommand("xw", Command::WriteBootStrap, 1);
    auto task = Run({"xw"});
    EXPECT_EQ(task->GetStatus(), 21);
    EXPECT_EQ(Sent(Command::WriteBootStrap, "xw"), 1u);
    EXPECT_TRUE(Contains(Engineering(), "BootStrap values: DOWNSHIFT_BIT [7fd]:0 CHECKSUM_DOWNSHIFT_BIT [7fe]:0"));
    EXPECT_TRUE(Contains(Engineering(), "1: New BootStrap values: DOWNSHIFT_BIT_VALUE:2 CHECKSUM_DOWNSHIFT_BIT_VALUE:fe"));
}

TEST_F(HostFlashTaskTest, ControllerNodeOfAnotherTypeReportsNoStatus)
{
    // A host bus adapter node is not flashed and the task ends with status 150 and the no-status
    // message.
    api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
    auto task = Run({"h0"});
    EXPECT_EQ(task->GetStatus(), 150);
    EXPECT_EQ(task->GetStatusMessage(), "Internal error\n\tFlash did not report any status");
    EXPECT_EQ(Sent(Command::FlashController, "h0"), 0u);
}

TEST_F(HostFlashTaskTest, ImageVersionMustMatchTheComponentXml)
{
    // Only the 6.62 image is left, so the version check against the XML fails with status 150
    // before any flash begins.
    std::filesystem::remove(sandbox.Host("pkg/" + VelaTest::ImageFileName({{'t', "ctrl"}, {'v', "6.60"}})));
    WriteImage({{'t', "ctrl"}, {'v', "6.62"}}, ctrlImage);
    Controller("c0");
    auto task = Run({"c0"});
    EXPECT_EQ(task->GetStatus(), 150);
    EXPECT_EQ(task->GetStatusMessage(),
              "Internal error\n\tFirmware file version mismatch with configuration XML file\nExpecting 6.60 but was 6.62");
    EXPECT_EQ(Sent(Command::FlashController, "c0"), 0u);
    EXPECT_FALSE(Contains(SetupLog(), "Begin flash"));
}

TEST_F(HostFlashTaskTest, StorageBladeControllerGetsTheBladeImage)
{
    // Upper-casing the table's controller id and product still selects the blade image for c0,
    // whose SEP product is the blade product. Its SEP and c1, whose SEP has another product, get
    // other image paths.
    const auto& row = *HostFlashTask::BladeImageTable.begin();
    sandbox.WriteFile("pkg/" + row.second, "BLADE-IMAGE");
    Controller("c0", ToUpper(row.first.first));
    Sep("s0", "c0", ToUpper(row.first.second));  // products compare without case
    Controller("c1", row.first.first);
    Sep("s1", "c1", "Other SEP");
    auto task = Task({"c0", "c1"});
    EXPECT_EQ(task->FindImageFile(Node("c0")), "C:\\pkg\\" + row.second);
    EXPECT_EQ(task->FindImageFile(Node("s0")).find(row.second), std::string::npos);
    EXPECT_EQ(task->FindImageFile(Node("c1")).find(row.second), std::string::npos);
    task->Run();
    const auto writes = CallsOf(Command::FlashController, "c0");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(std::string(writes[0].data.begin(), writes[0].data.end()), "BLADE-IMAGE");
    EXPECT_TRUE(Contains(Engineering(), "'" + row.first.second + "' is associated with '"));
}

TEST_F(HostFlashTaskTest, ControllerChecks)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> script;
        bool ignore;
        int status;
        std::string text;
    };
    // Vanished removes the controller when the task re-enumerates it, and Unreachable combines
    // status FAILED with a communication error; both end in 103. UnreachableIgnored passes with
    // the ignore option and a NotRecognized state, logging "ignoring...", and status FAILED alone
    // (NotOkButReachable) does not stop the flash.
    const Case cases[] = {
        {"Vanished",
         [this](const std::string& id) {
             api.reenumerateHook = [this, id](Command, const std::string& seen) {
                 if (seen == id) {
                     api.RemoveDevice(id);
                 }
             };
         },
         false, 103,
         "Cancelled queued flashes, if any\n\tDevice is no longer detected on system."},
        {"Unreachable",
         [this](const std::string& id) {
             Set(id, &StorageApiInterface::CtrlAttrStatus, "FAILED");
             SetValue(id, &StorageApiInterface::CtrlAttrState,
                      &StorageApiInterface::CtrlAttrStateValueCommunicationError);
         },
         false, 103, "Cancelled queued flashes, if any\n\tUsually this is because an Array/LUN has become degraded."},
        {"UnreachableIgnored",
         [this](const std::string& id) {
             Set(id, &StorageApiInterface::CtrlAttrStatus, "FAILED");
             SetValue(id, &StorageApiInterface::CtrlAttrState,
                      &StorageApiInterface::CtrlAttrStateValueNotRecognized);
         },
         true, 21, "Deferred flashes will be performed on next system reboot"},
        {"NotOkButReachable", [this](const std::string& id) { Set(id, &StorageApiInterface::CtrlAttrStatus, "FAILED"); },
         false, 21, "Deferred flashes will be performed on next system reboot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("k") + c.name;
        Controller(id);
        if (c.ignore) {
            // The option is given only for the case that expects it to matter.
            GiveOption("force-ignore-bad-dev-status");
        }
        auto task = Task({id});
        // The script runs after the nodes are built, so each change happens between building and
        // running, as a device going bad mid-task would.
        c.script(id);
        task->Run();
        api.reenumerateHook = nullptr;
        EXPECT_EQ(task->GetStatus(), c.status);
        // rfind(text, 0) == 0 is a prefix test, since the full messages carry device-specific
        // detail.
        EXPECT_EQ(task->GetStatusMessage().rfind(c.text, 0), 0u) << task->GetStatusMessage();
    }
    EXPECT_TRUE(Contains(Engineering(), "associate is now FAILED\r\nState:"));
    EXPECT_TRUE(Contains(Engineering(), ", ignoring..."));
    EXPECT_TRUE(Contains(Engineering(), "is no longer detected on system"));
}

// ----- SEPs

TEST_F(HostFlashTaskTest, SepBehindAControllerPausesAndResumes)
{
    Controller("c0");
    Sep("s0", "c0");
    HostFlashTask* running = nullptr;
    double timeout = 0;
    // Samples the time-out during the SEP write: the test expects it raised to 600 there and back
    // to 30 once the run ends.
    api.hook = [&](Command command, const std::string&) {
        if (command == Command::FlashSEP) {
            timeout = running->GetTimeout();
        }
    };
    auto task = Task({"s0"});
    running = task.get();
    // Clearing after Task() keeps build-time calls out of the command order checked below.
    api.ClearCalls();
    task->Run();
    EXPECT_EQ(task->GetStatus(), 21);
    // The controller is paused for background activity, then for background activity and hot-plug,
    // and the two are resumed in reverse order.
    EXPECT_EQ(CommandsTo("c0"), (std::vector<Command>{Command::PauseBackground, Command::PauseBackgroundAndHotplug,
                                                      Command::ResumeBackgroundAndHotplug, Command::ResumeBackground}));
    const auto writes = CallsOf(Command::FlashSEP, "s0");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::string(writes[0].data.begin(), writes[0].data.end()), sepImage);
    EXPECT_EQ(timeout, 600.0);
    EXPECT_EQ(task->GetTimeout(), 30.0);
    EXPECT_TRUE(Contains(SetupLog(), "SEP flash confirmed successfully"));
}

TEST_F(HostFlashTaskTest, ASepIsNotFlashedWhileItsControllerCannotBeReached)
{
    Controller("c0");
    Sep("s0", "c0");
    auto task = Task({"s0"});
    // The SEP itself is fine; its controller no longer communicates.
    Set("c0", &StorageApiInterface::CtrlAttrStatus, "FAILED");
    SetValue("c0", &StorageApiInterface::CtrlAttrState, &StorageApiInterface::CtrlAttrStateValueCommunicationError);
    task->Run();
    EXPECT_EQ(task->GetStatus(), 103);
    EXPECT_EQ(task->GetStatusMessage().rfind("Cancelled queued flashes, if any\n\t", 0), 0u) << task->GetStatusMessage();
    EXPECT_TRUE(CallsOf(Command::FlashSEP, "s0").empty());

    // Reachable again: the SEP is flashed.
    Sep("s1", "c0");
    // Only the status is set back to OK, while the state stays CommunicationError from above, and
    // that is enough for the new task to flash the SEP.
    SetValue("c0", &StorageApiInterface::CtrlAttrStatus, &StorageApiInterface::CtrlAttrStatusValueOk);
    auto again = Task({"s1"});
    again->Run();
    EXPECT_EQ(again->GetStatus(), 21);
    EXPECT_EQ(CallsOf(Command::FlashSEP, "s1").size(), 1u);
}

TEST_F(HostFlashTaskTest, SepBehindAHostBusAdapterIsNotPaused)
{
    api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
    Sep("s0", "h0");
    api.ClearCalls();
    auto task = Run({"s0"});
    EXPECT_EQ(task->GetStatus(), 21);
    // A SEP under a host bus adapter gets no hot-plug pause or resume, yet it is still written.
    EXPECT_EQ(Sent(Command::PauseBackgroundAndHotplug, "h0") + Sent(Command::ResumeBackgroundAndHotplug, "h0"), 0u);
    EXPECT_EQ(Sent(Command::FlashSEP, "s0"), 1u);
}

// Every way a SEP flash can go: whether the controller is paused, the SEP
// written and the controller resumed, and the outcome.
TEST_F(HostFlashTaskTest, SepPauseAndResumeOnEveryPath)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& controller, const std::string& sep)> script;
        std::size_t pauses;
        std::size_t writes;
        std::size_t resumes;
        int status;
        std::string text;
    };
    // Traced: a refused pause stops everything with 130, and once the pause succeeds, every case
    // resumes even after a failure. A failed write gives 107, a refused resume after success gives
    // 130, and a thrown exception gives 140 with its text, though a refused resume outranks it
    // with 130. The refused-driver, chip-vendor and missing-image cases fail only after the pause.
    const Case cases[] = {
        {"Success", [](const std::string&, const std::string&) {}, 1, 1, 1, 21,
         "Deferred flashes will be performed on next system reboot"},
        {"PauseRefused",
         [this](const std::string& c, const std::string&) { api.FailCommand(c, Command::PauseBackgroundAndHotplug); },
         1, 0, 0, 130, "A failure occurred when pausing hot-plug events on the controller"},
        {"WriteFails", [this](const std::string&, const std::string& s) { api.FailCommand(s, Command::FlashSEP); }, 1,
         1, 1, 107, "Flash failed\n\tDevice "},
        {"ResumeRefusedAfterSuccess",
         [this](const std::string& c, const std::string&) { api.FailCommand(c, Command::ResumeBackgroundAndHotplug); },
         1, 1, 1, 130, "A failure occurred when resuming hot-plug events on the controller"},
        {"RefusedDriver",
         [this](const std::string& c, const std::string&) {
             Set(c, &StorageApiInterface::CtrlAttrDriverVersion, "6.18.2.64");
         },
         1, 0, 1, 107, "Flash failed\n\tDevice "},
        {"ChipVendorControllerOtherSep",
         [this](const std::string& c, const std::string&) {
             // With this PCI device id, a SEP whose enclosure product is not a blade product is
             // refused; the next case shows a blade product from StorageBladeProducts is written.
             Set(c, &StorageApiInterface::CtrlAttrPciDeviceID, "9005028F");
         },
         1, 0, 1, 107, "Flash failed\n\tDevice "},
        {"ChipVendorControllerBlade",
         [this](const std::string& c, const std::string& s) {
             Set(c, &StorageApiInterface::CtrlAttrPciDeviceID, "9005028F");
             Set(s, &StorageApiInterface::EnclosureAttrProduct, HostFlashTask::StorageBladeProducts[1]);
         },
         1, 1, 1, 21, "Deferred flashes will be performed on next system reboot"},
        {"HardwareException",
         [this](const std::string&, const std::string&) {
             api.hook = [](Command command, const std::string&) {
                 if (command == Command::FlashSEP) {
                     throw std::runtime_error("transport gone");
                 }
             };
         },
         1, 0, 1, 140, "transport gone"},
        {"HardwareExceptionAndResumeRefused",
         [this](const std::string& c, const std::string&) {
             api.FailCommand(c, Command::ResumeBackgroundAndHotplug);
             api.hook = [](Command command, const std::string&) {
                 if (command == Command::FlashSEP) {
                     throw std::runtime_error("transport gone");
                 }
             };
         },
         1, 0, 1, 130, "A failure occurred when resuming hot-plug events on the controller"},
        {"MissingImage",
         [this](const std::string&, const std::string&) {
             std::filesystem::remove(sandbox.Host("pkg/" + VelaTest::ImageFileName({{'t', "sep"}})));
         },
         1, 0, 1, 150, "Internal error\n\tFailed to find FW Image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The SEP image is rewritten for each case because MissingImage deletes it.
        WriteImage({{'t', "sep"}}, sepImage);
        const std::string controller = std::string("c") + c.name;
        const std::string sep = std::string("s") + c.name;
        Controller(controller);
        Sep(sep, controller);
        c.script(controller, sep);
        api.ClearCalls();
        auto task = Run({sep});
        // The throwing hooks would otherwise fire in the next case.
        api.hook = nullptr;
        EXPECT_EQ(Sent(Command::PauseBackgroundAndHotplug, controller), c.pauses);
        EXPECT_EQ(Sent(Command::FlashSEP, sep), c.writes);
        EXPECT_EQ(Sent(Command::ResumeBackgroundAndHotplug, controller), c.resumes);
        EXPECT_EQ(task->GetStatus(), c.status);
        EXPECT_EQ(task->GetStatusMessage().rfind(c.text, 0), 0u) << task->GetStatusMessage();
        // The task's own background-activity pause is released as well.
        EXPECT_EQ(Sent(Command::PauseBackground, controller), Sent(Command::ResumeBackground, controller));
    }
    const std::string log = SetupLog();
    EXPECT_TRUE(Contains(log, "Expander device id: SEP-1"));
    EXPECT_TRUE(Contains(log, "This component cannot be installed for the target device specified."));
    EXPECT_TRUE(Contains(log, "ERROR transport gone"));
}

TEST_F(HostFlashTaskTest, RefusedDriverOnTheDriverNodeStopsEverySep)
{
    // The driver check on the SEPs' controller applies even though its subsystem id is on no guard
    // list: both SEPs fail, each counted once as failed, and neither is written.
    Controller("c0", kPlain);  // on no guard list
    Set("c0", &StorageApiInterface::CtrlAttrDriverVersion, "6.18.2.64");
    Sep("s0", "c0");
    Sep("s1", "c0");
    auto task = Run({"s0", "s1"});
    EXPECT_EQ(task->GetStatus(), 107);
    EXPECT_EQ(api.CountCalls(Command::FlashSEP), 0u);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
}

// ----- grouping and device kinds

TEST_F(HostFlashTaskTest, ControllersComeFirstInTheirGroup)
{
    Controller("a");
    Sep("a-s1", "a");
    Sep("a-s2", "a");
    Controller("b");
    Sep("b-s1", "b");
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> ordered;
    };
    // Traced: a group's controller is moved in front of its SEPs, SEPs keep their given order, and
    // groups follow the order in which one of their members first appears, so b-s1 puts b's group
    // first. SEPs given without their controller stay as given.
    const Case cases[] = {
        {{"a-s1", "a", "a-s2"}, {"a", "a-s1", "a-s2"}},
        {{"b-s1"}, {"b-s1"}},
        {{"b-s1", "a-s2", "a", "b"}, {"b", "b-s1", "a", "a-s2"}},
        {{"a-s2", "a-s1"}, {"a-s2", "a-s1"}},
    };
    for (const Case& c : cases) {
        auto task = Task(c.given);
        std::vector<std::string> ids;
        for (const hal::FlashDeviceBase* device : task->GetDevices()) {
            ids.push_back(device->GetId());
        }
        EXPECT_EQ(ids, c.ordered);
    }

    // This SEP is made directly and its id is not held by the API, so it has no controller to
    // group with and construction throws.
    hal::FlashDevice::SEP orphan("orphan", &api);
    std::vector<hal::FlashDeviceBase*> devices = {Node("a"), &orphan};
    EXPECT_THROW(HostFlashTask(devices, decoder, folder, &component, &taskXml, &logger, &options),
                 HostFlashTask::InternalErrorException);
}

TEST_F(HostFlashTaskTest, OnlyControllersAndSepsAreFlashed)
{
    Controller("c0");
    Drives("c0", 1);
    auto task = Run({"c0-d0"});
    // A drive is neither a controller nor a SEP, so the task refuses it with status 150 and names
    // the device type in the message.
    EXPECT_EQ(task->GetStatus(), 150);
    const std::string description = Node("c0-d0")->GetDescription();
    EXPECT_EQ(task->GetStatusMessage(),
              "Internal error\n\tDevice " + description + " of type 4 is not a flashable Ctrl or SEP device");
}

} // namespace
