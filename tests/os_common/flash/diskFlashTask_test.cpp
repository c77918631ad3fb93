/*
 * Tests DiskFlashTask end to end against a scripted storage API. The fixture builds device trees,
 * either a host bus adapter or an array controller with drives that run ZVS3 and report ZVS4 after
 * a flash. It runs a task on chosen nodes with a takes-effect setting, then checks the status code
 * and message, the commands recorded per device, the logger counters and the log text. Cases cover
 * direct WRITE BUFFER downloads with mode fallback and revision confirmation, and DOWNLOAD
 * MICROCODE for SATA drives behind an adapter. They also cover DDFF images queued through the
 * controller and confirmed by status replies, and the checks made before and after a flash.
 * Devices added in loops get distinct ids because the scripted API keeps earlier devices.
 */
#include "os_common/flash/diskFlashTask.h"

#include "flashTaskTestSupport.h"
#include "muvra/muvraTestSupport.h"
#include "os_common/flash/muvra/muvraFormat.h"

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
using VelaComponent::DiskFlashTask;

// The image size that the buffer-size test measures against: a device buffer of 65535 bytes is one
// byte short.
const std::size_t kImageSize = 65536;

class DiskFlashTaskTest : public TaskTest {
protected:
    // The component XML expects ZVS4, and the package holds a disk image tagged ZVS4. Tests that
    // need another version remove that file first.
    void SetUp() override
    {
        SetUpOptions();
        component.Parse(VelaTest::ComponentXml("ZVS4").c_str());
        image = Pattern(kImageSize);
        WriteImage({{'t', "disk"}, {'v', "ZVS4"}}, image);
    }

    void Hba(const std::string& id) { api.AddDevice(id, "", &StorageApiInterface::HbaAttrNameType); }

    // Puts the controller in VA mode and sets the 4 KiB Muvra attribute to "1". The
    // small-controller test resets it to "0".
    void Controller(const std::string& id)
    {
        api.AddDevice(id, "", &StorageApiInterface::CtrlAttrNameType);
        SetValue(id, &StorageApiInterface::CtrlAttrControllerMode,
                 &StorageApiInterface::CtrlAttrControllerModeValueVa);
        Set(id, &StorageApiInterface::CtrlAttr4KiBMuvra, "1");
    }

    // A drive running ZVS3 that runs ZVS4 after a download; SAS drives offer
    // WRITE BUFFER modes 07h then 05h, SATA drives 05h then 07h.
    void Drive(const std::string& id, const std::string& parent, Identifier type, Identifier interfaceValue)
    {
        api.AddDevice(id, parent, type);
        SetValue(id, &StorageApiInterface::PhysicalDriveAttrInterface, interfaceValue);
        Set(id, &StorageApiInterface::PhysicalDriveAttrModel, "ZV      TOVRIN2000SAS");
        Set(id, &StorageApiInterface::PhysicalDriveAttrFirmware, "ZVS3");
        Set(id, &StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER123");
        Set(id, &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
        Set(id, &StorageApiInterface::PhysicalDriveAttrTFWDL, "0");
        Set(id, &StorageApiInterface::PhysicalDriveAttrActivateUcode, "0");
        // Going by the SATA cases below, "8" offers only mode 07h and "16" only mode 05h, so "24"
        // offers both.
        Set(id, &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "24");
        // Before a flash, both identity replies report ZVS3. SetRevisionAfterFlash makes reads
        // after a flash report ZVS4, which is how an immediate flash gets confirmed.
        api.SetReply(id, Command::Inquiry, VelaTest::ScriptedStorageApi::InquiryData("ZV", "TOVRIN2000SAS", "ZVS3"));
        api.SetReply(id, Command::IdentifyDevice, VelaTest::ScriptedStorageApi::IdentifyDeviceData("ZVS3"));
        api.SetRevisionAfterFlash(id, "ZVS4");
    }

    // A SAS drive behind a host bus adapter (outside array control).
    void SasDriveBehindHba(const std::string& id = "n0")
    {
        Hba("h0");
        Drive(id, "h0", &StorageApiInterface::NonVelaDriveAttrNameType,
              &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    }

    void SataDriveBehindHba(const std::string& id = "n0")
    {
        Hba("h0");
        Drive(id, "h0", &StorageApiInterface::NonVelaDriveAttrNameType,
              &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    }

    // A SAS drive behind an array controller.
    void ArrayDrive(const std::string& id = "d0", Identifier interfaceValue =
                                                      &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS)
    {
        Controller("c0");
        Drive(id, "c0", &StorageApiInterface::PhysicalDriveAttrNameType, interfaceValue);
    }

    // The controller's status reply naming the pending image's version, with
    // the status block's dwStatus (2: pending).
    void QueuedReply(const std::string& id, const std::string& version = "ZVS4", std::size_t size = 156,
                     uint32_t status = 2)
    {
        // The reply puts 44 at offset 0, the status at offset 8, and the version at bytes 88 to
        // 91, padded with spaces. For example, "D1" becomes D, 1, space, space. A size under 92
        // cuts the version short; 91 leaves only three of its bytes.
        std::vector<unsigned char> reply(size, 0);
        VelaComponent::Ddff::Store32(reply.data(), 44);
        VelaComponent::Ddff::Store32(reply.data() + 8, status);
        for (std::size_t i = 0; i < 4 && 88 + i < size; ++i) {
            reply[88 + i] = i < version.size() ? static_cast<unsigned char>(version[i]) : ' ';
        }
        api.SetReply(id, Command::SenseDeferredUpdateStatus, reply);
    }

    // Builds the nodes, gives each one the requested takesEffect, then runs the task to
    // completion. The task is returned so the caller can inspect its status and devices.
    std::unique_ptr<DiskFlashTask> Run(const std::vector<std::string>& ids, int32_t takesEffect)
    {
        Build();
        for (hal::FlashDeviceBase* node : Nodes(ids)) {
            node->takesEffect = takesEffect;
        }
        auto task = std::make_unique<DiskFlashTask>(Nodes(ids), decoder, folder, &component, &taskXml, &logger,
                                                    &options);
        task->Run();
        return task;
    }

    // The outcome of a one-device task: status code and text, where
    // "{device}" stands for the device's description.
    void ExpectOutcome(const DiskFlashTask& task, int status, std::string text)
    {
        // Replaces every occurrence of the token with the first device's description, so a case
        // can name its device without knowing the description.
        const std::string token = "{device}";
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token)) {
            text.replace(at, token.size(), task.GetDevices().front()->GetDescription());
        }
        EXPECT_EQ(task.GetStatus(), status);
        EXPECT_EQ(task.GetStatusMessage(), text);
    }

    std::size_t Sent(Command command, const std::string& id) { return CallsOf(command, id).size(); }

    std::string image;
};

// ----- direct SCSI download

TEST_F(DiskFlashTaskTest, ImmediateWriteBufferConfirmedByTheNewRevision)
{
    SasDriveBehindHba();
    // A SAS drive behind an adapter takes one immediate mode 07h write of the whole image. The
    // ZVS4 read afterwards confirms it, giving status 20 and one Activated count.
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    ExpectOutcome(*task, 20, "NDU flashing completed successfully");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 1);

    const auto writes = CallsOf(Command::WriteBuffer, "n0");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].param, 0x07u);
    EXPECT_EQ(writes[0].param2, 0u);
    EXPECT_TRUE(writes[0].immediate);
    EXPECT_EQ(std::string(writes[0].data.begin(), writes[0].data.end()), image);
    // A drive outside array control gets no deferred-update status.
    EXPECT_EQ(Sent(Command::SetDeferredUpdateStatus, "n0"), 0u);
    EXPECT_TRUE(Contains(Engineering(), "Start direct immediate mode 0x07 flash : success"));
    EXPECT_TRUE(Contains(SetupLog(), "Immediate flash confirmed successfully"));
}

TEST_F(DiskFlashTaskTest, FailedModeIsFollowedByTheNext)
{
    SasDriveBehindHba();
    // Only the first write is refused. Mode 07h fails, 05h succeeds, the log has exactly two
    // "Start direct" lines, and no failure is counted.
    api.FailCommand("n0", Command::WriteBuffer, 1);
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    ExpectOutcome(*task, 20, "NDU flashing completed successfully");
    const auto writes = CallsOf(Command::WriteBuffer, "n0");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].param, 0x07u);
    EXPECT_EQ(writes[1].param, 0x05u);
    const std::string log = Engineering();
    EXPECT_TRUE(Contains(log, "Start direct immediate mode 0x07 flash : failure"));
    EXPECT_TRUE(Contains(log, "Start direct immediate mode 0x05 flash : success"));
    EXPECT_EQ(CountOf(log, "Start direct"), 2u);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 1);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 0);
}

TEST_F(DiskFlashTaskTest, EveryModeFailing)
{
    struct Case {
        const char* name;
        bool sata;
    };
    // Both the SAS and the SATA variant run on a controller's bus. The counters are cleared per
    // case, and the id suffix keeps the devices apart.
    for (const Case& c : {Case{"SAS", false}, Case{"SATA", true}}) {
        SCOPED_TRACE(c.name);
        logger.ClearCounters();
        VelaTest::ScriptedStorageApi::Identifier interfaceValue =
            c.sata ? &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA
                   : &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS;
        const std::string id = std::string("x") + c.name;
        Controller("c-" + id);
        Drive(id, "c-" + id, &StorageApiInterface::PhysicalDriveAttrNameType, interfaceValue);
        // A drive the controller cannot take an image for: flashed directly.
        SetValue(id, &StorageApiInterface::PhysicalDriveAttrType, &StorageApiInterface::PhysicalDriveAttrTypeValueHba);
        // With no count, every write is refused. Both offered modes are tried (two writes), status
        // is 107, and only the SATA drive gets the quiesce advice.
        api.FailCommand(id, Command::WriteBuffer);
        auto task = Run({id}, hal::TakesEffectImmediate);
        const std::string description = Node(id)->GetDescription();
        ExpectOutcome(*task, 107, "Direct flash failed\n\tDevice " + description + " of type 4 failed to flash");
        EXPECT_EQ(Sent(Command::WriteBuffer, id), 2u);
        EXPECT_EQ(CountOf(Engineering(), "Quiesce disk before retrying flash, or perform flash offline"),
                  c.sata ? 1u : 0u);
        EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 1);
    }
}

// Each check around a flash, before and after it, begins a command pass on
// the task's thread; the flash's own commands (the image writes, the retry in
// another mode, the confirmation) are marked as its own, sent whatever the
// pass learned; the report after the check is not.
TEST_F(DiskFlashTaskTest, TheChecksBeginPassesAndTheFlashsCommandsAreItsOwn)
{
    // One recorded command to the drive: the pass number is relative to the count before the run,
    // and flash marks commands sent as the flash's own.
    struct Sent {
        Command command;
        unsigned pass; // after the first check: 1, after the second: 2
        bool flash;
        bool operator==(const Sent& other) const
        {
            return command == other.command && pass == other.pass && flash == other.flash;
        }
    };
    struct Case {
        const char* name;
        int refusedWrites;
        int status;
        std::vector<Sent> sent; // to the drive, in order
    };
    const Case cases[] = {
        {"the retry in another mode confirmed", 1, 20,
         {{Command::WriteBuffer, 1, true}, {Command::WriteBuffer, 1, true}, {Command::Inquiry, 1, true}}},
        // The report after the check reads the revision the drive runs, as
        // one of the flash's own commands.
        {"every write refused", -1, 107,
         {{Command::WriteBuffer, 1, true}, {Command::WriteBuffer, 1, true}, {Command::Inquiry, 2, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("p") + std::to_string(c.refusedWrites);
        Controller("c-" + id);
        Drive(id, "c-" + id, &StorageApiInterface::NonVelaDriveAttrNameType,
              &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        api.FailCommand(id, Command::WriteBuffer, c.refusedWrites);
        // Passes are counted from here, and calls are cleared just before the run, so pass numbers
        // and recorded calls belong only to this case.
        const unsigned before = api.CommandPasses();
        std::vector<unsigned> rereads;
        // Records, relative to before, the pass in which the drive is reread. Expecting {1, 2}
        // means one reread in each check, the first check's reread falling in pass 1 and the
        // second's in pass 2.
        api.reenumerateHook = [&](Command, const std::string& reread) {
            if (reread == id) {
                rereads.push_back(api.CommandPasses() - before);
            }
        };
        api.ClearCalls();
        auto task = Run({id}, hal::TakesEffectImmediate);
        EXPECT_EQ(task->GetStatus(), c.status);
        EXPECT_EQ(rereads, (std::vector<unsigned>{1, 2}));
        EXPECT_EQ(api.CommandPasses() - before, 2u);
        std::vector<Sent> sent;
        for (const auto& call : api.Calls()) {
            if (call.id == id) {
                // Converts the absolute pass to one relative to this case, matching the pass
                // numbers in the expected sequences.
                sent.push_back(Sent{call.command, call.pass - before, call.flash});
            }
        }
        EXPECT_TRUE(sent == c.sent) << sent.size();
        api.reenumerateHook = nullptr;
    }
}

TEST_F(DiskFlashTaskTest, UnconfirmedRevisionOfADriveThatActivatesOnReboot)
{
    SasDriveBehindHba();
    // The drive keeps reporting ZVS3. A SAS drive with SPC revision 6, activate 0 and mode 07h
    // matches the reboot rule tested at the end. So no further mode is tried, giving status 101
    // after five reads with four 1000 ms sleeps between them.
    api.SetRevisionAfterFlash("n0", "ZVS3");  // keeps running the old firmware
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    ExpectOutcome(*task, 101, "Deferred flashes will be performed on next system reboot");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::RebootNeeded), 1);
    // No further mode is tried; the revision was read five times, 1 s apart.
    EXPECT_EQ(Sent(Command::WriteBuffer, "n0"), 1u);
    EXPECT_EQ(Sent(Command::Inquiry, "n0"), 5u);
    const std::vector<uint32_t> sleeps = clock.clock().Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 4);
    EXPECT_TRUE(Contains(Engineering(), "Immediate flash confirmation failed, firmware may activate on reboot"));
}

TEST_F(DiskFlashTaskTest, UnconfirmedRevisionOtherwiseTriesTheNextMode)
{
    struct Case {
        const char* name;
        const char* spc;
        const char* activate;
        Identifier interfaceValue;
    };
    // Each case breaks one condition of the reboot rule: SPC revision 5, activate 1, or SATA. An
    // unconfirmed revision then falls through to the next mode: two writes, two confirmation
    // failures, and status 107.
    const Case cases[] = {
        {"SPC5", "5", "0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS},
        {"Activate1", "6", "1", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS},
        {"SATA", "6", "0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("u") + c.name;
        // Outside array control, on a controller's bus: WRITE BUFFER.
        Controller("c-" + id);
        Drive(id, "c-" + id, &StorageApiInterface::NonVelaDriveAttrNameType, c.interfaceValue);
        Set(id, &StorageApiInterface::PhysicalDriveAttrSPCRev, c.spc);
        Set(id, &StorageApiInterface::PhysicalDriveAttrActivateUcode, c.activate);
        api.SetRevisionAfterFlash(id, "ZVS3");
        // The engineering log accumulates over the loop, so only the growth during this case is
        // compared.
        const std::size_t before = CountOf(Engineering(), "Immediate flash confirmation failed\r\n");
        auto task = Run({id}, hal::TakesEffectImmediate);
        EXPECT_EQ(task->GetStatus(), 107);
        EXPECT_EQ(Sent(Command::WriteBuffer, id), 2u);
        EXPECT_EQ(CountOf(Engineering(), "Immediate flash confirmation failed\r\n") - before, 2u);
    }
}

TEST_F(DiskFlashTaskTest, DeferredDirectDownloads)
{
    struct Case {
        const char* name;
        Identifier interfaceValue;
        bool behindController;
        const char* modes;
        const char* activate;
        unsigned expectedMode;
        int counter;
        std::string text;
    };
    // Each case gives the offered modes, the activate value, the mode expected in the single
    // deferred write, and the counter and text for its outcome. Status is always 21.
    const Case cases[] = {
        {"SASOffsetsDefer", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, false, "3", "0", 0x0E,
         ComponentLogger::RebootNeeded, "Deferred flashes will be performed on next system reboot"},
        {"SASDownloadActivate2", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, false, "16", "2", 0x05,
         ComponentLogger::RebootNeeded, "Deferred flashes will be performed on next system reboot"},
        {"SATAOffsetsDefer", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, true, "3", "0", 0x0E,
         ComponentLogger::PowerCycleNeeded, "Deferred flashes will be performed on next system power cycle"},
        // Only mode 0Eh needs a power cycle on a SATA drive.
        {"SATADownloadDeferred", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, true, "16", "0", 0x05,
         ComponentLogger::RebootNeeded, "Deferred flashes will be performed on next system reboot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger.ClearCounters();
        const std::string id = std::string("p") + c.name;
        // The SATA cases sit on a controller's bus and the SAS cases behind a plain adapter, so
        // behindController picks the parent type.
        if (c.behindController) {
            Controller("h-" + id);
        } else {
            api.AddDevice("h-" + id, "", &StorageApiInterface::HbaAttrNameType);
        }
        Drive(id, "h-" + id, &StorageApiInterface::NonVelaDriveAttrNameType, c.interfaceValue);
        Set(id, &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, c.modes);
        Set(id, &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes, c.modes);
        Set(id, &StorageApiInterface::PhysicalDriveAttrActivateUcode, c.activate);
        auto task = Run({id}, hal::TakesEffectDeferred);
        EXPECT_EQ(task->GetStatus(), 21);
        EXPECT_EQ(task->GetStatusMessage(), c.text);
        EXPECT_EQ(logger.GetCounter(c.counter), 1);
        const auto calls = CallsOf(Command::WriteBuffer, id);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].param, c.expectedMode);
        EXPECT_FALSE(calls[0].immediate);
        // A deferred download is not read back.
        EXPECT_EQ(Sent(Command::Inquiry, id) + Sent(Command::IdentifyDevice, id), 0u);
    }
    // Checked once after the loop, since only the cases expecting mode 0Eh log this line.
    EXPECT_TRUE(Contains(SetupLog(), "Start direct deferred mode 0x0E flash : success"));
}

// ----- SATA drives behind a host bus adapter: DOWNLOAD MICROCODE

TEST_F(DiskFlashTaskTest, SataBehindHbaUsesDownloadMicrocode)
{
    struct Case {
        const char* name;
        const char* fastModes;
        int failures;
        std::vector<unsigned> modes;  // modes sent, in order
        int status;
    };
    // "8" maps to ATA mode 03h and "16" to 07h. With "24", 07h comes first. Each mode gets three
    // attempts: two failures still end in 03h on the third try, three failures move from 07h to
    // 03h, and endless failures stop after three sends with status 107.
    const Case cases[] = {
        {"Mode7IsAtaMode3", "8", 0, {0x03}, 20},
        {"Mode5IsAtaMode7", "16", 0, {0x07}, 20},
        {"TwoRetries", "8", 2, {0x03, 0x03, 0x03}, 20},
        {"ThreeAttemptsPerMode", "24", 3, {0x07, 0x07, 0x07, 0x03}, 20},
        {"AllFail", "8", -1, {0x03, 0x03, 0x03}, 107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("s") + c.name;
        api.AddDevice("h-" + id, "", &StorageApiInterface::HbaAttrNameType);
        Drive(id, "h-" + id, &StorageApiInterface::NonVelaDriveAttrNameType,
              &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        Set(id, &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, c.fastModes);
        if (c.failures != 0) {
            api.FailCommand(id, Command::DownloadMicrocode, c.failures);
        }
        auto task = Run({id}, hal::TakesEffectImmediate);
        EXPECT_EQ(task->GetStatus(), c.status);
        std::vector<unsigned> sent;
        for (const auto& call : CallsOf(Command::DownloadMicrocode, id)) {
            sent.push_back(call.param);
            EXPECT_TRUE(call.immediate);
        }
        EXPECT_EQ(sent, c.modes);
        EXPECT_EQ(Sent(Command::WriteBuffer, id), 0u);
    }
    EXPECT_TRUE(Contains(Engineering(), "Start direct immediate mode 0x03 flash : success"));
}

// ----- drives of an array controller flashed directly

TEST_F(DiskFlashTaskTest, ArrayDriveFlashedDirectlyMarksTheDeferredStatus)
{
    struct Case {
        const char* name;
        Identifier controllerMode;
        std::vector<unsigned> statuses;
    };
    // A drive the controller cannot take an image for is flashed directly. In array mode its
    // deferred status is set to 8, then to 0x100000; in mixed mode only to 8. No image is written
    // through the controller in either case.
    const Case cases[] = {
        {"ArrayMode", &StorageApiInterface::CtrlAttrControllerModeValueVa, {8, 0x100000}},
        {"MixedMode", &StorageApiInterface::CtrlAttrControllerModeValueMixed, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("a") + c.name;
        Controller("c-" + id);
        SetValue("c-" + id, &StorageApiInterface::CtrlAttrControllerMode, c.controllerMode);
        Drive(id, "c-" + id, &StorageApiInterface::PhysicalDriveAttrNameType,
              &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        SetValue(id, &StorageApiInterface::PhysicalDriveAttrType, &StorageApiInterface::PhysicalDriveAttrTypeValueHba);
        auto task = Run({id}, hal::TakesEffectImmediate);
        EXPECT_EQ(task->GetStatus(), 20);
        std::vector<unsigned> statuses;
        for (const auto& call : CallsOf(Command::SetDeferredUpdateStatus, id)) {
            statuses.push_back(call.param);
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(Sent(Command::WriteDeferredUpdate, id), 0u);
    }
}

TEST_F(DiskFlashTaskTest, DriveOutsideArrayControlIsAlwaysFlashedDirectly)
{
    Controller("c0");
    Drive("n0", "c0", &StorageApiInterface::NonVelaDriveAttrNameType,
          &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    Build();
    // The drive reports it could be flashed through the controller, yet being outside array
    // control it still gets a single WRITE BUFFER and no deferred image.
    ASSERT_TRUE(static_cast<hal::FlashDevice::Disk*>(Node("n0"))->CanFlashThroughController(1));
    auto task = Run({"n0"}, hal::TakesEffectDeferred);
    EXPECT_EQ(task->GetStatus(), 21);
    EXPECT_EQ(Sent(Command::WriteDeferredUpdate, "n0"), 0u);
    EXPECT_EQ(Sent(Command::WriteBuffer, "n0"), 1u);
}

// ----- buffer size

TEST_F(DiskFlashTaskTest, DownloadBufferMustHoldTheImage)
{
    struct Case {
        const char* bufferSize;
        int status;
    };
    // A buffer of 65535 bytes is one short of the 65536-byte image, giving status 150 with nothing
    // sent. An exact fit, "0", an empty value or "junk" do not stop the flash.
    for (const Case& c : {Case{"65535", 150}, Case{"65536", 20}, Case{"0", 20}, Case{"", 20}, Case{"junk", 20}}) {
        SCOPED_TRACE(c.bufferSize);
        const std::string id = std::string("b") + c.bufferSize;
        api.AddDevice("h-" + id, "", &StorageApiInterface::HbaAttrNameType);
        Drive(id, "h-" + id, &StorageApiInterface::NonVelaDriveAttrNameType,
              &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        Set(id, &StorageApiInterface::PhysicalDriveAttrDevBufSize, c.bufferSize);
        // Calls are cleared so that the zero-command check for the short buffer sees only this
        // case.
        api.ClearCalls();
        auto task = Run({id}, hal::TakesEffectImmediate);
        EXPECT_EQ(task->GetStatus(), c.status);
        if (c.status == 150) {
            ExpectOutcome(*task, 150,
                          "Internal error\n\tDevice {device} buffer size of 65535 is too small for FW image of size "
                          "65536");
            EXPECT_EQ(Sent(Command::WriteBuffer, id) + Sent(Command::SetDeferredUpdateStatus, id), 0u);
        }
    }
}

// ----- deferred-update images through the array controller

TEST_F(DiskFlashTaskTest, DeferredImageQueuedOnTheController)
{
    ArrayDrive();
    // The scripted status reply names ZVS4 as pending, which is what lets the queued image count
    // as success with status 21.
    QueuedReply("d0");
    auto task = Run({"d0"}, hal::TakesEffectDeferred);
    ExpectOutcome(*task, 21, "Deferred flashes will be performed on next system reboot");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::RebootNeeded), 1);

    ASSERT_EQ(Sent(Command::WriteDeferredUpdate, "d0"), 1u);
    EXPECT_EQ(api.DeferredStatus("d0"), 2u);
    EXPECT_EQ(Sent(Command::WriteBuffer, "d0"), 0u);
    const MuvraTest::ImageView view(api.DeferredImage("d0"));
    view.ExpectCrcsMatchZlib();
    // Mode 07h first; a 4 KiB limit keeps 32 KiB chunks.
    EXPECT_EQ(view.Program(), "S03 S3B S3B C01 C02 C01 S1B S00");
    // The 12-character file name is padded with 20 spaces to fill its 32-byte field.
    EXPECT_EQ(view.Text(92 + 8, 32), "qk123456.zip" + std::string(20, ' '));
    EXPECT_EQ(view.Text(92 + 40, 4), "ZVS4");
    EXPECT_EQ(view.U32(92 + 4), 0u);  // deferred, older firmware
    EXPECT_EQ(view.Slice(view.DataOffset(), kImageSize), std::vector<unsigned char>(image.begin(), image.end()));

    const std::string log = SetupLog();
    EXPECT_TRUE(Contains(log, "Build deferred mode 0x07 DDFF buffer: "));
    EXPECT_TRUE(Contains(log, "Write DDFF buffer to disk : success"));
    EXPECT_TRUE(Contains(log, "Set DDFF buffer state to PENDING : success"));
    EXPECT_TRUE(Contains(log, "Deferred DDFF flash queued successfully"));
}

TEST_F(DiskFlashTaskTest, ShortVersionsAreComparedAsTheImageCarriesThem)
{
    component.Parse(VelaTest::ComponentXml("D1").c_str());
    WriteImage({{'t', "disk"}, {'v', "D1"}}, image);
    // Removes the ZVS4 image so that the only image in the package is the one tagged D1, matching
    // the reparsed XML.
    std::filesystem::remove(sandbox.Host("pkg/" + VelaTest::ImageFileName({{'t', "disk"}, {'v', "ZVS4"}})));
    ArrayDrive();
    // The image stores "D1" padded to "D1  ", and the reply pads it the same way, so the two
    // versions match.
    QueuedReply("d0", "D1");  // "D1" and two spaces
    auto task = Run({"d0"}, hal::TakesEffectDeferred);
    EXPECT_EQ(task->GetStatus(), 21);
    const MuvraTest::ImageView view(api.DeferredImage("d0"));
    view.ExpectCrcsMatchZlib();
    EXPECT_EQ(view.Text(92 + 44, 4), "D1  ");
}

TEST_F(DiskFlashTaskTest, SmallControllersGetASmallFixedPart)
{
    // An image of 716801 bytes on a controller without the 4 KiB attribute must still fit a fixed
    // part of at most 1024 bytes, with 20 instructions.
    image = Pattern(716801);
    WriteImage({{'t', "disk"}, {'v', "ZVS4"}}, image);
    ArrayDrive();
    Set("c0", &StorageApiInterface::CtrlAttr4KiBMuvra, "0");
    QueuedReply("d0");
    auto task = Run({"d0"}, hal::TakesEffectDeferred);
    EXPECT_EQ(task->GetStatus(), 21);
    const MuvraTest::ImageView view(api.DeferredImage("d0"));
    view.ExpectCrcsMatchZlib();
    EXPECT_EQ(view.InstructionCount(), 20u);
    EXPECT_LE(view.DataOffset(), 1024u);
}

TEST_F(DiskFlashTaskTest, ImageThatIsNotQueuedIsNotASuccess)
{
    struct Case {
        const char* name;
        std::function<void()> reply;
    };
    // None of these replies shows the ZVS4 image pending: one carries only the signature, one
    // names another version, and one names ZVS4 without the pending status.
    const Case cases[] = {
        {"SignatureReply",
         [this] {
             std::vector<unsigned char> reply(156, 0);
             VelaComponent::Ddff::Store32(reply.data(), VelaComponent::Ddff::kSignature);
             api.SetReply("d0", Command::SenseDeferredUpdateStatus, reply);
         }},
        {"OtherVersionPending", [this] { QueuedReply("d0", "ZVS2"); }},
        // The controller holds the image but did not take the pending mark
        // (it failed the status write with a command status).
        {"ImageNamedButNotPending", [this] { QueuedReply("d0", "ZVS4", 156, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous iteration's controller before ArrayDrive adds the controller and
        // drive again for this case.
        api.RemoveDevice("c0");
        ArrayDrive();
        c.reply();
        api.ClearCalls();
        const std::size_t notQueued = CountOf(SetupLog(), "Deferred DDFF flash not queued");
        auto task = Run({"d0"}, hal::TakesEffectDeferred);
        const std::string description = Node("d0")->GetDescription();
        ExpectOutcome(*task, 107, "Muvra flash failed\n\tDevice " + description + " of type 4 failed to flash");
        // Both modes were written and marked pending; then the update was cancelled.
        EXPECT_EQ(Sent(Command::WriteDeferredUpdate, "d0"), 2u);
        std::vector<unsigned> statuses;
        for (const auto& call : CallsOf(Command::SetDeferredUpdateStatus, "d0")) {
            statuses.push_back(call.param);
        }
        // Each of the two modes is written and marked pending (2), and the last status, 8, cancels
        // the update.
        EXPECT_EQ(statuses, (std::vector<unsigned>{2, 2, 8}));
        EXPECT_EQ(CountOf(SetupLog(), "Deferred DDFF flash not queued") - notQueued, 2u);
        MuvraTest::ImageView(api.DeferredImage("d0")).ExpectCrcsMatchZlib();
        // The last image, as text, in the engineering log.
        EXPECT_TRUE(Contains(Engineering(), "DDFF_HEADER"));
        EXPECT_TRUE(Contains(Engineering(), " 000 00 04  dwSignature            436C4272"));
    }
}

TEST_F(DiskFlashTaskTest, StatusQueryFailures)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        int status;
        std::string text;
    };
    // The image was marked pending: the controller is asked once more what
    // it holds, cannot tell, and the image it accepted is counted for the
    // reboot.
    const std::string unknown =
        "\nThe device could not be read after the failed flash; its controller accepted firmware ZVS4 for the "
        "next reboot";
    // QueryFails scripts no reply, so the query itself fails (130). Truncated answers with 91
    // bytes, one short of the version field's end (140). In both cases the image stays pending and
    // one reboot is counted.
    const Case cases[] = {
        {"QueryFails", [] {}, 130,
         "Command failed\n\tDevice {device} of type 4 failed BMIC SenseDeferredUpdateStatus" + unknown},
        {"Truncated", [this] { QueuedReply("d0", "ZVS4", 91); }, 140,
         "Unexpected error\n\tDevice {device} of type 4 truncated SenseDeferredUpdateStatus buffer" + unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.RemoveDevice("c0");
        ArrayDrive();
        c.script();
        logger.ClearCounters();
        auto task = Run({"d0"}, hal::TakesEffectDeferred);
        ExpectOutcome(*task, c.status, c.text);
        // The image is pending all the same.
        EXPECT_EQ(api.DeferredStatus("d0"), 2u);
        EXPECT_EQ(logger.GetCounter(ComponentLogger::RebootNeeded), 1);
    }
}

// The status query after the image was marked pending fails once: the
// failure stands, and the one read of what the controller holds for the
// drive afterwards is said and counted.
TEST_F(DiskFlashTaskTest, WhatTheControllerHoldsAfterAFailedStatusQuery)
{
    const std::string failed = "Command failed\n\tDevice {device} of type 4 failed BMIC SenseDeferredUpdateStatus";
    // The first status query is refused. The second read of what the controller holds adds the
    // staged note and a reboot count only when it names ZVS4 with status 2.
    const struct Case {
        const char* name;
        const char* version;
        uint32_t status;
        std::string text;
        int rebootNeeded;
    } cases[] = {
        {"pending for the reboot", "ZVS4", 2,
         failed + "\nThe device reports firmware ZVS4 staged: the new firmware may run after the next reboot", 1},
        {"the record names the image but not pending", "ZVS4", 0, failed, 0},
        {"another version pending", "ZVS2", 2, failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.RemoveDevice("c0");
        ArrayDrive();
        QueuedReply("d0", c.version, 156, c.status);
        api.FailCommand("d0", Command::SenseDeferredUpdateStatus, 1);
        api.ClearCalls();
        logger.ClearCounters();
        auto task = Run({"d0"}, hal::TakesEffectDeferred);
        ExpectOutcome(*task, 130, c.text);
        EXPECT_EQ(Sent(Command::SenseDeferredUpdateStatus, "d0"), 2u);
        EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 1);
        EXPECT_EQ(logger.GetCounter(ComponentLogger::RebootNeeded), c.rebootNeeded);
        EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 0);
    }
}

TEST_F(DiskFlashTaskTest, EveryStatusWriteFailing)
{
    ArrayDrive();
    QueuedReply("d0");
    // Both pending marks are refused, one per mode. Each image is still written, the last status
    // is 8, and no status query follows.
    api.FailCommand("d0", Command::SetDeferredUpdateStatus, 2);
    auto task = Run({"d0"}, hal::TakesEffectDeferred);
    EXPECT_EQ(task->GetStatus(), 107);
    EXPECT_EQ(Sent(Command::WriteDeferredUpdate, "d0"), 2u);
    EXPECT_EQ(api.DeferredStatus("d0"), 8u);
    EXPECT_EQ(CountOf(SetupLog(), "Set DDFF buffer state to PENDING : failure"), 2u);
    EXPECT_TRUE(Contains(Engineering(), "DDFF_REQUEST"));
    EXPECT_EQ(Sent(Command::SenseDeferredUpdateStatus, "d0"), 0u);
}

TEST_F(DiskFlashTaskTest, ImageWriteFailure)
{
    ArrayDrive();
    // A single refused image write ends the task with status 130, before any status write.
    api.FailCommand("d0", Command::WriteDeferredUpdate, 1);
    auto task = Run({"d0"}, hal::TakesEffectDeferred);
    ExpectOutcome(*task, 130, "Command failed\n\tDevice {device} of type 4 failed BMIC WriteDeferredUpdate");
    EXPECT_TRUE(Contains(SetupLog(), "Write DDFF buffer to disk : failure"));
    EXPECT_EQ(Sent(Command::SetDeferredUpdateStatus, "d0"), 0u);
}

TEST_F(DiskFlashTaskTest, ImageBuildFailure)
{
    ArrayDrive();
    // A two-character model makes the image build fail before anything is written. rfind with
    // position 0 is a starts-with check on the message, whose tail may vary.
    Set("d0", &StorageApiInterface::PhysicalDriveAttrModel, "ZV");
    auto task = Run({"d0"}, hal::TakesEffectDeferred);
    EXPECT_EQ(task->GetStatus(), 107);
    EXPECT_EQ(task->GetStatusMessage().rfind("Muvra flash failed\n\tError when building Muvra object\n"
                                             "Received a string with an invalid length",
                                             0),
              0u)
        << task->GetStatusMessage();
    EXPECT_TRUE(Contains(SetupLog(), "Build deferred mode 0x07 DDFF buffer: "));
    EXPECT_TRUE(Contains(SetupLog(), ".fw\r\nfailure\r\n")) << SetupLog();
    EXPECT_EQ(Sent(Command::WriteDeferredUpdate, "d0"), 0u);
}

TEST_F(DiskFlashTaskTest, ImmediateImageThroughTheController)
{
    struct Case {
        const char* name;
        bool revisionChanges;
        const char* activate;
        int status;
        std::size_t images;
    };
    // Confirmed sees ZVS4 after the image write. ActivatesOnReboot keeps ZVS3 under the reboot
    // rule (101). NotConfirmed has activate 1, so a second image is tried and the result is 107.
    const Case cases[] = {
        {"Confirmed", true, "0", 20, 1},
        {"ActivatesOnReboot", false, "0", 101, 1},
        {"NotConfirmed", false, "1", 107, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.RemoveDevice("c0");
        ArrayDrive();
        Set("d0", &StorageApiInterface::PhysicalDriveAttrImmediate, "1");
        Set("c0", &StorageApiInterface::CtrlAttrImmediate, "1");
        Set("d0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, c.activate);
        // Once the image is written, later Inquiry replies report ZVS4, but only for cases whose
        // revision changes.
        api.hook = [&](Command command, const std::string& id) {
            if (command == Command::WriteDeferredUpdate && c.revisionChanges) {
                api.SetReply(id, Command::Inquiry,
                             VelaTest::ScriptedStorageApi::InquiryData("ZV", "TOVRIN2000SAS", "ZVS4"));
            }
        };
        api.ClearCalls();
        auto task = Run({"d0"}, hal::TakesEffectImmediate);
        // Cleared before the next iteration, since the hook holds a reference to this iteration's
        // case.
        api.hook = nullptr;
        EXPECT_EQ(task->GetStatus(), c.status);
        EXPECT_EQ(Sent(Command::WriteDeferredUpdate, "d0"), c.images);
        // An immediate image through the controller is confirmed by reading the revision, never by
        // a status query.
        EXPECT_EQ(Sent(Command::SenseDeferredUpdateStatus, "d0"), 0u);
        const MuvraTest::ImageView view(api.DeferredImage("d0"));
        view.ExpectCrcsMatchZlib();
        EXPECT_EQ(view.U32(92 + 4), 0x10u);  // immediate activation asked for
    }
    const std::string log = SetupLog();
    EXPECT_TRUE(Contains(log, "Build immediate mode 0x07 DDFF buffer: "));
    EXPECT_TRUE(Contains(log, "Immediate DDFF flash confirmed successfully"));
    EXPECT_TRUE(Contains(log, "Immediate DDFF flash confirmation failed, firmware may activate on reboot"));
    EXPECT_TRUE(Contains(log, "Immediate DDFF flash confirmation failed\r\n"));
}

// ----- checks before and after the flash

TEST_F(DiskFlashTaskTest, SerialNumberChangeStopsTheFlash)
{
    SasDriveBehindHba();
    // Changes the serial number at the first reread, so the check before the flash stops it with
    // status 103 and no write.
    api.reenumerateHook = [&](Command, const std::string& id) {
        if (id == "n0") {
            Set("n0", &StorageApiInterface::PhysicalDriveAttrSerialNumber, "OTHER9");
        }
    };
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    ExpectOutcome(*task, 103, "Cancelled queued flashes, if any\n\tThe device's serial number has changed.");
    EXPECT_EQ(Sent(Command::WriteBuffer, "n0"), 0u);
    EXPECT_TRUE(Contains(Engineering(), "serial number mismatch: expected <SER123> but was <OTHER9>"));
}

TEST_F(DiskFlashTaskTest, SerialNumberChangeSeenAfterTheFlashOnlyAddsANote)
{
    SasDriveBehindHba();
    // The reenumerate hook is installed only once a WRITE BUFFER is sent, so only the check after
    // the flash sees the new serial. The flash stands at 20 with a note in the summary.
    api.hook = [&](Command command, const std::string& id) {
        if (command == Command::WriteBuffer) {
            api.reenumerateHook = [&](Command, const std::string& changed) {
                Set(changed, &StorageApiInterface::PhysicalDriveAttrSerialNumber, "OTHER9");
            };
        }
    };
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    EXPECT_EQ(task->GetStatus(), 20);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 1);
    EXPECT_TRUE(Contains(logger.GetSummaryText(), "The device's serial number has changed."));
}

TEST_F(DiskFlashTaskTest, UnhealthyAssociates)
{
    // The option is given only in the second pass. A degraded associated array then gives 21 with
    // an "ignoring" line, while in the first pass it gives 103 and no image write.
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "refused");
        api.RemoveDevice("c0");
        ArrayDrive();
        api.AddDevice("array", "c0", &StorageApiInterface::ArrayAttrNameType);
        Set("array", &StorageApiInterface::ArrayAttrStatus, "DEGRADED");
        api.Associate("d0", "array");
        QueuedReply("d0");
        if (ignore) {
            GiveOption("force-ignore-bad-dev-status");
        }
        auto task = Run({"d0"}, hal::TakesEffectDeferred);
        const std::string description = Node("d0")->GetDescription();
        if (ignore) {
            EXPECT_EQ(task->GetStatus(), 21);
            EXPECT_TRUE(Contains(Engineering(), "Status of device " + description + " associate is now DEGRADED, ignoring..."));
        } else {
            ExpectOutcome(*task, 103,
                          "Cancelled queued flashes, if any\n\tUsually this is because an Array/LUN has become degraded.");
            EXPECT_EQ(Sent(Command::WriteDeferredUpdate, "d0"), 0u);
            EXPECT_TRUE(Contains(Engineering(), "Status of device " + description + " associate is now DEGRADED\r\n"));
        }
    }
}

TEST_F(DiskFlashTaskTest, ImageVersionMustMatchTheComponentXml)
{
    // The package now holds only a ZVS5 image while the XML expects ZVS4. The mismatch gives 150
    // before any command is sent or any "Start direct" line is logged.
    std::filesystem::remove(sandbox.Host("pkg/" + VelaTest::ImageFileName({{'t', "disk"}, {'v', "ZVS4"}})));
    WriteImage({{'t', "disk"}, {'v', "ZVS5"}}, image);
    SasDriveBehindHba();
    api.ClearCalls();
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    ExpectOutcome(*task, 150,
                  "Internal error\n\tFirmware file version mismatch with configuration XML file\nExpecting ZVS4 but was ZVS5");
    EXPECT_EQ(Sent(Command::WriteBuffer, "n0") + Sent(Command::SetDeferredUpdateStatus, "n0"), 0u);
    EXPECT_FALSE(Contains(SetupLog(), "Start direct"));
}

TEST_F(DiskFlashTaskTest, NoUsableDownloadMode)
{
    SasDriveBehindHba();
    // "0" offers no WRITE BUFFER mode, so an immediate online flash cannot start, giving status
    // 140.
    Set("n0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "0");
    auto task = Run({"n0"}, hal::TakesEffectImmediate);
    ExpectOutcome(*task, 140, "Unexpected error\n\tno Write Buffer modes available for online immediate flash");
}

TEST_F(DiskFlashTaskTest, OnlyDrivesAreFlashed)
{
    Controller("c0");
    Build();
    auto task = std::make_unique<DiskFlashTask>(Nodes({"c0"}), decoder, folder, &component, &taskXml, &logger,
                                                &options);
    hal::FlashDeviceBase* controller = Node("c0");
    try {
        // A controller node is not a drive: Flash throws InternalErrorException naming type 10.
        task->Flash(controller);
        FAIL();
    } catch (const DiskFlashTask::InternalErrorException& e) {
        EXPECT_EQ(e.GetDetail(), "Device " + controller->GetDescription() + " of type 10 is not a flashable device");
    }
    // A Disk that was never built into the tree also makes Flash throw.
    hal::FlashDevice::Disk orphan("orphan", &api);
    EXPECT_THROW(task->Flash(&orphan), DiskFlashTask::InternalErrorException);
}

TEST_F(DiskFlashTaskTest, ActivatesOnRebootRule)
{
    struct Case {
        Identifier interfaceValue;
        const char* spc;
        const char* activate;
        uint8_t mode;
        bool expected;
    };
    // Each case gives the interface, SPC revision, activate value and mode. Per the table, SAS or
    // SSSAS with SPC 6, activate 0 and mode 07h or 05h activates on reboot, while mode 0Eh,
    // activate 1, SPC 5 or SATA each do not.
    const Case cases[] = {
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "6", "0", 7, true},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSAS, "6", "0", 5, true},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "6", "0", 0x0E, false},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "6", "1", 7, false},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "5", "0", 7, false},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, "6", "0", 7, false},
    };
    SasDriveBehindHba();
    Build();
    // The task is never run; only its ActivatesOnReboot is called. Attributes changed between
    // calls change the answer, so the rule reads them on each call.
    DiskFlashTask task(Nodes({"n0"}), decoder, folder, &component, &taskXml, &logger, &options);
    auto* disk = static_cast<hal::FlashDevice::Disk*>(Node("n0"));
    for (const Case& c : cases) {
        SetValue("n0", &StorageApiInterface::PhysicalDriveAttrInterface, c.interfaceValue);
        Set("n0", &StorageApiInterface::PhysicalDriveAttrSPCRev, c.spc);
        Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, c.activate);
        EXPECT_EQ(task.ActivatesOnReboot(disk, c.mode), c.expected) << c.spc << " " << c.activate << " " << int(c.mode);
    }
}

} // namespace
