// Faults injected into the simulated devices, from the description and at
// run time, seen through DeviceIoControl.
#include "storageRequests.h"

#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using StorageFaults = MachineTest;

// Sends identify controller through the CISS pass-through.
DWORD Identify(Device& controller, Ciss* out = nullptr)
{
    // The request goes to the controller's own LUN with BMIC opcode 0x11 and a 1024-byte read, so
    // faults keyed on "bmic" 0x11 match it. The caller gets back only the Windows error from
    // Control.
    Ciss request(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
    const DWORD error = controller.Control(IOCTL_SCSI_MINIPORT, request.buffer);
    // The copy is made after Control so the caller sees the data the call filled in. Whatever the
    // caller built into out beforehand is overwritten.
    if (out != nullptr) *out = request;
    return error;
}

TEST_F(StorageFaults, BusyAnswersComeKTimesThenTheCommandRuns)
{
    // The fault matches BMIC 0x11 on ctrl0, answers with error 170 (ERROR_BUSY) and stops after
    // three matches. The fourth identify therefore reaches the device.
    UseOverlay({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x11}, {"error", 170}, {"count", 3}}}}});
    Device controller(kControllerPath);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Identify(controller), static_cast<DWORD>(ERROR_BUSY));
    // Only the buffer Identify copies back matters, so this request's own construction arguments
    // are never sent.
    Ciss answered(ControllerLun(), {}, 1, 8);
    EXPECT_EQ(Identify(controller, &answered), 0u);
    EXPECT_EQ(answered.Data()[5], '6');
    // Only the matching opcode is refused.
    sim::Machine::Current().Storage().Faults().Add([] {
        sim::storage::Fault f;
        f.device = "ctrl0";
        f.bmic = 0x11;
        f.error = 170;
        return f;
    }());
    // An INQUIRY to the same LUN carries no BMIC 0x11 and is not refused.
    Ciss other(ControllerLun(), Inquiry(), 1, 96);
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, other.buffer), 0u);
    EXPECT_EQ(Identify(controller), static_cast<DWORD>(ERROR_BUSY));
}

TEST_F(StorageFaults, StartLetsTheFirstMatchesPass)
{
    // With start 2 the first two matching INQUIRYs pass untouched. With count 0, each of the three
    // later matches is still failed with error 31.
    UseOverlay({{"faults", {{{"device", "hba0.d0"}, {"scsi", 0x12}, {"error", 31}, {"start", 2}, {"count", 0}}}}});
    Device disk(u"\\\\.\\PhysicalDrive2");
    for (int i = 0; i < 2; ++i) {
        Spt ok(Inquiry(), 1, 96);
        EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, ok.request), 0u);
    }
    for (int i = 0; i < 3; ++i) {
        Spt failed(Inquiry(), 1, 96);
        EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, failed.request), 31u);
    }
}

TEST_F(StorageFaults, CommandOutcomesReachTheCaller)
{
    struct Case {
        const char* what;
        nlohmann::json effect;
        uint8_t status;
        uint8_t senseKey;
        uint8_t asc;
        uint16_t commandStatus;
    };
    // Each effect is paired with the caller-visible fields it should produce. For example,
    // check_condition with key 2 and asc 4 gives SCSI status 2, sense key 2, ASC 4 and command
    // status 1. A bare command_status of 4 leaves the SCSI status at 0.
    const Case cases[] = {
        {"check condition", {{"check_condition", {{"key", 2}, {"asc", 4}, {"ascq", 1}}}}, 2, 2, 4, 1},
        {"busy", {{"busy", true}}, 0x08, 0, 0, 1},
        {"task set full", {{"task_set_full", true}}, 0x28, 0, 0, 1},
        {"controller command status", {{"command_status", 4}}, 0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same INQUIRY (0x12) on drive 2 behind ctrl0 is targeted each time; only the effect
        // keys differ from case to case.
        nlohmann::json fault = c.effect;
        fault["device"] = "ctrl0.d2";
        fault["scsi"] = 0x12;
        UseOverlay({{"faults", nlohmann::json::array({fault})}});
        Device controller(kControllerPath);
        Ciss request(DriveLun(2), Inquiry(), 1, 96);
        // The IOCTL itself succeeds; the outcome travels only in the fields of the returned CISS
        // request.
        ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
        EXPECT_EQ(request.Status(), c.status);
        EXPECT_EQ(request.SenseKey(), c.senseKey);
        EXPECT_EQ(request.Asc(), c.asc);
        EXPECT_EQ(request.CommandStatus(), c.commandStatus);
    }
}

// A SCSI status a fault injects is saved with the machine and acts again
// once the saved machine is loaded.
TEST_F(StorageFaults, InjectedScsiStatusesAreSavedWithTheMachine)
{
    struct Case {
        const char* key;
        uint8_t status;
    };
    const Case cases[] = {
        {"busy", 0x08},
        {"task_set_full", 0x28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        UseOverlay({{"faults", nlohmann::json::array({{{"device", "ctrl0.d2"}, {"scsi", 0x12}, {c.key, true}}})}});
        // The saved faults are compared as JSON, so the opcode written as 0x12 comes back as the
        // number 18.
        const nlohmann::json saved = sim::Machine::Current().Save();
        EXPECT_EQ(saved["faults"], nlohmann::json::array({{{"device", "ctrl0.d2"}, {"scsi", 18}, {c.key, true}}}));
        // Loading the saved description alone must recreate the fault; no overlay is applied after
        // this.
        sim::Machine::Use(saved);
        Device controller(kControllerPath);
        Ciss request(DriveLun(2), Inquiry(), 1, 96);
        ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
        EXPECT_EQ(request.Status(), c.status);
    }
}

TEST_F(StorageFaults, MiniportReturnCodeAndSrbStatus)
{
    // The first fault is keyed by the miniport signature rather than by an opcode. The second maps
    // TEST UNIT READY (opcode 0x00) on hba0.d1 to SRB status 4.
    UseOverlay({{"faults",
                 {{{"device", "ctrl0"}, {"signature", "MVKCISS"}, {"miniport_return", 1}},
                  {{"device", "hba0.d1"}, {"scsi", 0x00}, {"srb_status", 4}}}}});
    Device controller(kControllerPath);
    Ciss request(ControllerLun(), Inquiry(), 1, 96);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    EXPECT_EQ(request.ReturnCode(), 1u);
    // A miniport return code set by a fault stops the request before any command reaches ctrl0, so
    // its command log stays empty.
    EXPECT_TRUE(sim::Machine::Current().Storage().Find("ctrl0")->Commands().empty());

    Device disk(u"\\\\.\\PhysicalDrive3");
    // A six-byte all-zero CDB is TEST UNIT READY with no data transfer; the SRB status surfaces as
    // ERROR_IO_DEVICE.
    Spt tur({0, 0, 0, 0, 0, 0}, 2, 0);
    EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, tur.request), static_cast<DWORD>(ERROR_IO_DEVICE));
}

TEST_F(StorageFaults, OpenFailuresAndWindowsErrorsOfTheIoControl)
{
    // Neither fault has a count, and the test expects each one to act once: the open fails once,
    // and the IOCTL fails with 1117 once.
    UseOverlay({{"faults",
                 {{{"device", "hba0.d0"}, {"open", true}, {"open_error", 5}},
                  {{"device", "ctrl0"}, {"ioctl", IOCTL_SCSI_MINIPORT}, {"error", 1117}}}}});
    Device refused(u"\\\\.\\PhysicalDrive2");
    EXPECT_FALSE(refused.Open());
    EXPECT_EQ(refused.OpenError(), 5u);
    EXPECT_TRUE(Device(u"\\\\.\\PhysicalDrive2").Open()); // once
    Device controller(kControllerPath);
    EXPECT_EQ(Identify(controller), 1117u);
    EXPECT_EQ(Identify(controller), 0u);
}

TEST_F(StorageFaults, DelaysRunOnTheLayersClock)
{
    // A 45000 ms delay with no error only postpones the command.
    UseOverlay({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x11}, {"delay_ms", 45000}}}}});
    Device controller(kControllerPath);
    Ciss answered(ControllerLun(), {}, 1, 8);
    EXPECT_EQ(Identify(controller, &answered), 0u);
    EXPECT_EQ(answered.Data()[5], '6'); // a delay alone still runs the command
    // The delay appears as a single sleep on the test clock, so the test never waits in real time.
    EXPECT_EQ(clock_.clock().Sleeps(), std::vector<uint32_t>{45000});
}

TEST_F(StorageFaults, AVanishedDeviceComesBackAfterItsTime)
{
    // With start 1 the first identify passes; the next match makes the controller vanish for 30000
    // ms.
    UseOverlay({{"faults", {{{"device", "ctrl0"}, {"vanish_ms", 30000}, {"start", 1}}}}});
    Device controller(kControllerPath);
    EXPECT_EQ(Identify(controller), 0u);
    // While vanished, the existing handle gets ERROR_DEVICE_NOT_CONNECTED, and new opens get
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Identify(controller), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(Identify(controller), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    Device reopened(kControllerPath);
    EXPECT_EQ(reopened.OpenError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The vanish time of 30000 ms is scaled by 1000000 to the unit Advance takes. After that, both
    // the old handle and new opens work again.
    clock_.clock().Advance(30000ull * 1000000ull);
    EXPECT_EQ(Identify(controller), 0u);
    EXPECT_TRUE(Device(kControllerPath).Open());
}

TEST_F(StorageFaults, ANamespacesNvmeStatusComesBackAsTheTranslationsSense)
{
    // A namespace's commands are the NVMe driver's translation: a status
    // the translation does not name is an internal target failure.
    UseOverlay({{"faults", {{{"device", "nvme0.ns0"}, {"scsi", 0x12}, {"nvme_status", 0x111}}}}});
    Device disk(u"\\\\.\\PhysicalDrive4");
    Spt inquiry(Inquiry(), 1, 96);
    // A translated NVMe error is reported as SCSI status 2 with sense key 4 and ASC 0x44, not as a
    // Windows error. Transferred stays 0 because the command never ran.
    ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, inquiry.request), 0u);
    EXPECT_EQ(inquiry.Transferred(), 0u); // not run
    EXPECT_EQ(inquiry.Status(), 2);
    EXPECT_EQ(inquiry.SenseKey(), 0x04);
    EXPECT_EQ(inquiry.Asc(), 0x44);
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

// A device slower than the request allows: the request fails as its port
// driver fails a timed-out request (ERROR_SEM_TIMEOUT), once the request's
// own time-out has passed; the command log holds that time-out.
TEST_F(StorageFaults, ARequestSlowerThanItsTimeOutFailsOnceItsTimeOutHasPassed)
{
    // ATA_PASS_THROUGH_DIRECT: IDENTIFY DEVICE with a 7-second time-out.
    std::vector<uint8_t> identifyData(512, 0);
    // The 48 bytes follow the 64-bit ATA_PASS_THROUGH_DIRECT layout. Offset 0 holds Length, 2
    // AtaFlags, 8 DataTransferLength, 12 TimeOutValue, 24 the DataBuffer pointer, and 46 the
    // command register of the current task file.
    std::vector<uint8_t> ata(48, 0);
    PutLe(ata, 0, 48, 2);
    PutLe(ata, 2, 0x02 | 0x01, 2); // data in, drive ready
    PutLe(ata, 8, identifyData.size(), 4);
    PutLe(ata, 12, 7, 4);
    // The raw pointer is stored in the request, so identifyData must stay alive until the last
    // case has run.
    PutLe(ata, 24, reinterpret_cast<uintptr_t>(identifyData.data()), 8);
    ata[46] = 0xEC;
    // IOCTL_STORAGE_QUERY_PROPERTY of the device descriptor carries none.
    std::vector<uint8_t> property(512, 0);
    const Spt inquiry(Inquiry(), 1, 96); // its data area outlives the table

    struct Case {
        const char* what;
        const char* device;
        uint32_t delayMs;
        std::u16string path;
        DWORD code;
        std::vector<uint8_t> request;
        DWORD error;
        uint32_t slept;
        uint32_t timeoutSeconds;
    };
    // Each timed-out case sleeps exactly its time-out and no longer. A delay of 4294967295 ms
    // sleeps only 180000, and a delay equal to the time-out (180000) still succeeds. The SCSI
    // cases show the boundary: 10001 ms fails after sleeping 10000, while 9999 succeeds after
    // sleeping 9999.
    const Case cases[] = {
        {"CISS pass-through, never answered", "ctrl0", 4294967295u, kControllerPath, IOCTL_SCSI_MINIPORT,
         Ciss(ControllerLun(), BmicRead(0x11, 1024), 1, 1024).buffer, ERROR_SEM_TIMEOUT, 180000, 180},
        {"CISS pass-through, answered at its time-out", "ctrl0", 180000, kControllerPath, IOCTL_SCSI_MINIPORT,
         Ciss(ControllerLun(), BmicRead(0x11, 1024), 1, 1024).buffer, 0, 180000, 180},
        {"SCSI pass-through", "hba0.d0", 10001, u"\\\\.\\PhysicalDrive2", IOCTL_SCSI_PASS_THROUGH_DIRECT,
         inquiry.request, ERROR_SEM_TIMEOUT, 10000, 10},
        {"SCSI pass-through within its time-out", "hba0.d0", 9999, u"\\\\.\\PhysicalDrive2",
         IOCTL_SCSI_PASS_THROUGH_DIRECT, inquiry.request, 0, 9999, 10},
        {"ATA pass-through", "hba0.d1", 7001, u"\\\\.\\PhysicalDrive3", IOCTL_ATA_PASS_THROUGH_DIRECT, ata,
         ERROR_SEM_TIMEOUT, 7000, 7},
        {"storage query, the class driver's time-out", "hba0.d0", 60001, u"\\\\.\\PhysicalDrive2",
         IOCTL_STORAGE_QUERY_PROPERTY, property, ERROR_SEM_TIMEOUT, 60000, 0},
    };
    for (const Case& c : cases) {
        // Resetting to the default machine first keeps one case's fault from reaching the next.
        sim::Machine::UseDefault();
        UseOverlay({{"faults", nlohmann::json::array({nlohmann::json::object(
                                   {{"device", c.device}, {"delay_ms", c.delayMs}, {"count", 1}})})}});
        // Sleeps are cleared so each case compares only its own single sleep.
        clock_.clock().ClearSleeps();
        Device device(c.path);
        ASSERT_TRUE(device.Open()) << c.what;
        // The table is const and Control writes into its buffer, so each case works on a copy.
        std::vector<uint8_t> request = c.request;
        EXPECT_EQ(device.Control(c.code, request), c.error) << c.what;
        EXPECT_EQ(clock_.clock().Sleeps(), std::vector<uint32_t>{c.slept}) << c.what;
        const auto commands = sim::Machine::Current().Storage().Find(c.device)->Commands();
        // A timeoutSeconds of 0 marks the storage query, whose command log is not checked.
        if (c.timeoutSeconds != 0) {
            ASSERT_FALSE(commands.empty()) << c.what;
            EXPECT_EQ(commands.back().timeoutSeconds, c.timeoutSeconds) << c.what;
        }
    }
}

// A data-out command through the CSMI SSP pass-through, one buffer in and
// out: the caller finds the data as the device left it, corrupted where a
// fault corrupted it on arrival.
TEST_F(StorageFaults, DataOutComesBackAsTheDeviceLeftIt)
{
    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "corrupted at byte 5" : "untouched");
        if (corrupt) {
            UseOverlay({{"faults", {{{"device", "hba0.d0"}, {"scsi", 0x3B}, {"corrupt_offset", 5}}}}});
        } else {
            // The untouched pass runs on the default machine with no faults.
            sim::Machine::UseDefault();
        }
        const sim::storage::NodeDescription* drive = sim::Machine::Current().Storage().Description().Find("hba0.d0");
        ASSERT_NE(drive, nullptr);
        const std::string port = std::to_string(drive->adapter->scsiPort);
        // The adapter is opened as \\.\ScsiN:, where N is the SCSI port number of hba0.d0's
        // adapter from the machine description.
        Device adapter(u"\\\\.\\Scsi" + std::u16string(port.begin(), port.end()) + u":");
        ASSERT_TRUE(adapter.Open());
        constexpr size_t kData = 368;
        constexpr uint32_t kLength = 512;
        // The buffer holds 368 bytes of headers and pass-through fields, followed by the 512 data
        // bytes that are sent and read back in place.
        std::vector<uint8_t> b(kData + kLength, 0);
        PutSrbHeader(b, "CSMISAS", 24); // SSP pass-through
        // The drive's SAS address is stored big-endian, with its most significant byte at offset
        // 32.
        for (size_t i = 0; i < 8; ++i) b[32 + i] = static_cast<uint8_t>(drive->sasAddress >> (56 - 8 * i));
        // CDB bytes 6 to 8 form the 24-bit transfer length 0x000200, which is 512.
        const std::vector<uint8_t> cdb = {0x3B, 0x02, 0, 0, 0, 0, 0, 0x02, 0, 0}; // WRITE BUFFER, data, 512 bytes
        b[48] = static_cast<uint8_t>(cdb.size());
        std::memcpy(b.data() + 52, cdb.data(), cdb.size());
        PutLe(b, 68, 2, 4); // write
        PutLe(b, 96, kLength, 4);
        // Each data byte is i*7 truncated to eight bits, so byte 5 holds 35.
        for (size_t i = 0; i < kLength; ++i) b[kData + i] = static_cast<uint8_t>(i * 7);
        DWORD returned = 0;
        ASSERT_EQ(adapter.Control(IOCTL_SCSI_MINIPORT, b, &returned), 0u);
        EXPECT_EQ(returned, b.size());
        // Offset 20 is the ReturnCode field of the SRB_IO_CONTROL header, which must stay zero.
        EXPECT_EQ(GetLe(b, 20, 4), 0u);
        for (size_t i = 0; i < kLength; ++i) {
            const uint8_t sent = static_cast<uint8_t>(i * 7);
            // The corrupted byte comes back bitwise inverted: at byte 5, the sent value 35 returns
            // as 220. Every other byte must match what was sent.
            ASSERT_EQ(b[kData + i], corrupt && i == 5 ? static_cast<uint8_t>(~sent) : sent) << "byte " << i;
        }
    }
}

} // namespace
} // namespace simtest
