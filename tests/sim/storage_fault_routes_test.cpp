// Each kind of fault on each route that carries what it matches, seen as the
// library sees it through DeviceIoControl: the request's error, the status
// the route reports and the time the layer slept; and the combinations a
// description may not make, refused at load with the key that cannot apply.
#include "nvmeRequests.h"

#include "sim/storage/storage_machine.h"

#include <numeric>

namespace simtest {
namespace {

using nlohmann::json;

enum class Route {
    Ciss,        // the controller's own pass-through (MVKCISS), BMIC 11h to the controller
    CsmiBmic,    // the controller driver's CSMI SSP pass-through, BMIC 11h by LUN address
    CsmiHba,     // a host bus adapter's CSMI SSP pass-through, INQUIRY to hba0.d0
    CsmiSata,    // the same to the SATA drive hba0.d1
    Smp,         // a host bus adapter's CSMI SMP pass-through, REPORT GENERAL to hba0.exp0
    Aacapi,      // the SIS interface (AACAPI), INQUIRY to the controller
    Wrapped,     // AACAPI carrying BMIC 68h: CSMI SSP to ctrl0.d0, INQUIRY
    WrappedSmp,  // AACAPI carrying BMIC 68h: CSMI SMP to ctrl0.exp0, REPORT GENERAL
    SptDisk,     // SCSI pass-through on a logical drive's disk, INQUIRY
    SptNamespace,// SCSI pass-through on the namespace's disk, INQUIRY
    SptSata,     // SCSI pass-through on hba0.d1's disk, INQUIRY
    Ata,         // ATA pass-through on hba0.d1, IDENTIFY DEVICE
    Nvme,        // NVMe pass-through (NvmeMini), Identify Controller
    NvmeFirmware,// the firmware request (FIRMWARE), a download
    Translated,  // WRITE BUFFER (download, mode 0Eh) on the namespace's disk
};

// What the caller sees: the I/O control's error, the SCSI status, and the
// route's own status (CISS command status, CSMI or firmware return code,
// SRB status, NVMe status, a pass-through's sense key, a wrapped request's
// return code); what the layer slept; an SMP response's function result.
struct Seen {
    DWORD error = 0;
    uint32_t scsi = 0;
    uint32_t code = 0;
    uint64_t slept = 0;
    uint32_t smpResult = 0;
    bool operator==(const Seen& o) const
    {
        return error == o.error && scsi == o.scsi && code == o.code && slept == o.slept && smpResult == o.smpResult;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{error " << s.error << ", scsi " << s.scsi << ", code " << s.code << ", slept " << s.slept
               << ", SMP result " << s.smpResult << "}";
}

std::u16string PortPath(const char* id)
{
    const auto* node = sim::Machine::Current().Storage().Description().Find(id);
    return u"\\\\.\\Scsi" + Wide(std::to_string(node->scsiPort)) + u":";
}

// A CSMI SSP pass-through (control code 24): the address field holds a SAS
// address (host bus adapters) or a LUN address (a controller's driver).
std::vector<uint8_t> CsmiSsp(const std::vector<uint8_t>& address, const std::vector<uint8_t>& cdb, size_t length)
{
    std::vector<uint8_t> b(368 + length, 0);
    PutSrbHeader(b, "CSMISAS", 24);
    std::memcpy(b.data() + 32, address.data(), 8);
    b[48] = static_cast<uint8_t>(cdb.size());
    std::memcpy(b.data() + 52, cdb.data(), cdb.size());
    PutLe(b, 68, 1, 4); // read
    PutLe(b, 96, length, 4);
    return b;
}

// An AACAPI SCSI request to the controller (path 0, target 0, LUN 0) with a
// 32-byte sense area; the data area follows it at 152.
std::vector<uint8_t> AacapiScsi(const std::vector<uint8_t>& cdb, uint32_t flags, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b(152 + data.size(), 0);
    PutSrbHeader(b, "AACAPI", 0x42264);
    PutLe(b, 28, 88, 2);
    b[28 + 10] = static_cast<uint8_t>(cdb.size());
    b[28 + 11] = 32;
    PutLe(b, 28 + 12, flags, 4);
    PutLe(b, 28 + 16, data.size(), 4);
    std::memcpy(b.data() + 100, cdb.data(), cdb.size());
    std::copy(data.begin(), data.end(), b.begin() + 152);
    return b;
}

std::vector<uint8_t> SasAddress(const char* id)
{
    const uint64_t address = sim::Machine::Current().Storage().Description().Find(id)->sasAddress;
    std::vector<uint8_t> out(8);
    for (size_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(address >> (56 - 8 * i));
    return out;
}

// A CSMI SMP pass-through (control code 23) of REPORT GENERAL to the
// expander, leaving through the adapter phy (0xFF: any port); the
// connection status lands at 1064, the response at 1072.
std::vector<uint8_t> CsmiSmp(const char* expander, uint8_t phy)
{
    std::vector<uint8_t> b(2092, 0);
    PutSrbHeader(b, "CSMISAS", 23);
    b[28] = phy;
    b[29] = 0xFF;
    const std::vector<uint8_t> address = SasAddress(expander);
    std::copy(address.begin(), address.end(), b.begin() + 32);
    PutLe(b, 40, 4, 4);
    b[44] = 0x40; // SMP request frame, function 00h
    return b;
}

// An AACAPI request carrying BMIC 68h, which hands a CSMI request (control
// code 24 SSP, 23 SMP) to the controller's driver.
std::vector<uint8_t> AacapiCsmi(uint8_t control, const std::vector<uint8_t>& csmi)
{
    const uint16_t n = static_cast<uint16_t>(csmi.size());
    return AacapiScsi({0x27, 0, 0, 0, 0, control, 0x68, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0},
                      0xC0, csmi);
}

Seen Send(Route route, platform::VirtualClock& clock)
{
    clock.ClearSleeps();
    Seen seen;
    const auto control = [&](const std::u16string& path, DWORD code, std::vector<uint8_t>& buffer) {
        Device device(path);
        EXPECT_TRUE(device.Open());
        seen.error = device.Control(code, buffer);
    };
    switch (route) {
    case Route::Ciss: {
        Ciss request(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
        control(kControllerPath, IOCTL_SCSI_MINIPORT, request.buffer);
        seen.scsi = request.Status();
        seen.code = request.CommandStatus();
        break;
    }
    case Route::CsmiBmic:
    case Route::CsmiHba:
    case Route::CsmiSata: {
        const bool bmic = route == Route::CsmiBmic;
        const char* drive = route == Route::CsmiSata ? "hba0.d1" : "hba0.d0";
        std::vector<uint8_t> b =
            bmic ? CsmiSsp(ControllerLun(), BmicRead(0x11, 1024), 1024) : CsmiSsp(SasAddress(drive), Inquiry(), 96);
        control(PortPath(bmic ? "ctrl0" : "hba0"), IOCTL_SCSI_MINIPORT, b);
        seen.scsi = b[105];
        seen.code = static_cast<uint32_t>(GetLe(b, 20, 4));
        break;
    }
    case Route::Aacapi: {
        std::vector<uint8_t> b = AacapiScsi(Inquiry(), 0x40, std::vector<uint8_t>(96, 0));
        control(kControllerPath, IOCTL_SCSI_MINIPORT, b);
        seen.scsi = b[28 + 4];
        seen.code = b[28 + 3];
        break;
    }
    case Route::Wrapped: {
        std::vector<uint8_t> c(368 + 96, 0);
        const std::vector<uint8_t> lun = DriveLun(0);
        std::copy(lun.begin(), lun.end(), c.begin() + 40);
        const std::vector<uint8_t> cdb = Inquiry();
        c[48] = static_cast<uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), c.begin() + 52);
        PutLe(c, 68, 1, 4);
        PutLe(c, 96, 96, 4);
        std::vector<uint8_t> b = AacapiCsmi(24, c);
        control(kControllerPath, IOCTL_SCSI_MINIPORT, b);
        seen.scsi = b[152 + 105];
        seen.code = static_cast<uint32_t>(GetLe(b, 152 + 20, 4));
        break;
    }
    case Route::WrappedSmp: {
        // The controller's driver takes the SMP request by SAS address
        // alone; the SRB_IO_CONTROL head is its own.
        std::vector<uint8_t> b = AacapiCsmi(23, CsmiSmp("ctrl0.exp0", 0xFF));
        control(kControllerPath, IOCTL_SCSI_MINIPORT, b);
        seen.scsi = b[152 + 1064];
        seen.code = static_cast<uint32_t>(GetLe(b, 152 + 20, 4));
        seen.smpResult = b[152 + 1072 + 2];
        break;
    }
    case Route::Smp: {
        // hba0.exp0 is the host bus adapter's first attached device: phy 0.
        std::vector<uint8_t> b = CsmiSmp("hba0.exp0", 0);
        control(PortPath("hba0"), IOCTL_SCSI_MINIPORT, b);
        seen.scsi = b[1064];
        seen.code = static_cast<uint32_t>(GetLe(b, 20, 4));
        seen.smpResult = b[1072 + 2];
        break;
    }
    case Route::SptDisk:
    case Route::SptNamespace:
    case Route::SptSata: {
        const auto* disk = sim::Machine::Current().Storage().Description().Find(
            route == Route::SptDisk ? "ctrl0.ld0" : route == Route::SptNamespace ? "nvme0.ns0" : "hba0.d1");
        Spt inquiry(Inquiry(), 1, 96);
        control(u"\\\\.\\PhysicalDrive" + Wide(std::to_string(*disk->diskNumber)), IOCTL_SCSI_PASS_THROUGH_DIRECT,
                inquiry.request);
        seen.scsi = inquiry.Status();
        seen.code = inquiry.Status() == 2 ? inquiry.SenseKey() : 0;
        break;
    }
    case Route::Ata: {
        std::vector<uint8_t> identify(512, 0);
        std::vector<uint8_t> ata(48, 0);
        PutLe(ata, 0, 48, 2);
        PutLe(ata, 2, 0x02 | 0x01, 2);
        PutLe(ata, 8, identify.size(), 4);
        PutLe(ata, 12, 7, 4);
        PutLe(ata, 24, reinterpret_cast<uintptr_t>(identify.data()), 8);
        ata[46] = 0xEC;
        const auto* disk = sim::Machine::Current().Storage().Description().Find("hba0.d1");
        control(u"\\\\.\\PhysicalDrive" + Wide(std::to_string(*disk->diskNumber)), IOCTL_ATA_PASS_THROUGH_DIRECT, ata);
        break;
    }
    case Route::Nvme: {
        NvmePassThrough identify(0x06, 0, 0x01, 0, 2, 4096);
        control(PortPath("nvme0"), IOCTL_SCSI_MINIPORT, identify.buffer);
        seen.code = identify.Status();
        break;
    }
    case Route::NvmeFirmware: {
        std::vector<uint8_t> b(80 + 4096, 0);
        PutSrbHeader(b, "FIRMWARE", 0x1B0780);
        PutLe(b, 28 + 4, 24, 4);
        PutLe(b, 28 + 8, 2, 4); // download
        PutLe(b, 28 + 16, 56, 4);
        PutLe(b, 28 + 20, b.size() - 56, 4);
        PutLe(b, 72, 4096, 8);
        control(PortPath("nvme0"), IOCTL_SCSI_MINIPORT, b);
        seen.code = static_cast<uint32_t>(GetLe(b, 20, 4));
        break;
    }
    case Route::Translated: {
        const auto* disk = sim::Machine::Current().Storage().Description().Find("nvme0.ns0");
        Spt download({0x3B, 0x0E, 0, 0, 0, 0, 0, 0x10, 0x00, 0}, 0, 4096);
        control(u"\\\\.\\PhysicalDrive" + Wide(std::to_string(*disk->diskNumber)), IOCTL_SCSI_PASS_THROUGH_DIRECT,
                download.request);
        seen.scsi = download.Status();
        seen.code = download.Status() == 2 ? download.SenseKey() : 0;
        break;
    }
    }
    const auto sleeps = clock.Sleeps();
    seen.slept = std::accumulate(sleeps.begin(), sleeps.end(), uint64_t{0});
    return seen;
}

using StorageFaultRoutes = MachineTest;

TEST_F(StorageFaultRoutes, EachFaultActsOnEachRouteItNames)
{
    const json notReady = {{"key", 2}, {"asc", 4}, {"ascq", 1}};
    const DWORD busy = ERROR_BUSY;
    const DWORD gone = ERROR_DEVICE_NOT_CONNECTED;
    const DWORD timedOut = ERROR_SEM_TIMEOUT;
    const DWORD ioDevice = ERROR_IO_DEVICE;
    struct Case {
        const char* what;
        Route route;
        json fault;
        Seen seen;
    };
    const json bmic = {{"device", "ctrl0"}, {"bmic", 0x11}};
    const json ctrlInquiry = {{"device", "ctrl0"}, {"scsi", 0x12}};
    const json hbaInquiry = {{"device", "hba0.d0"}, {"scsi", 0x12}};
    const json wrappedInquiry = {{"device", "ctrl0.d0"}, {"scsi", 0x12}};
    const json ldInquiry = {{"device", "ctrl0.ld0"}, {"scsi", 0x12}};
    const json nsInquiry = {{"device", "nvme0.ns0"}, {"scsi", 0x12}};
    const json identify = {{"device", "nvme0"}, {"scsi", 0x06}};
    const json download = {{"device", "nvme0"}, {"scsi", 0x11}};
    const auto with = [](json fault, const json& effect) {
        fault.update(effect);
        return fault;
    };
    const Case cases[] = {
        // BMIC over the controller's own pass-through (time-out 180 s).
        {"ciss busy", Route::Ciss, with(bmic, {{"error", 170}}), {busy, 0, 0, 0}},
        {"ciss slower than its time-out", Route::Ciss, with(bmic, {{"delay_ms", 200000}}), {timedOut, 0, 0, 180000}},
        {"ciss late in the reply", Route::Ciss, with(bmic, {{"delay_ms", 200000}, {"late_in_reply", true}}),
         {0, 0, 0x0B, 180000}},
        {"ciss vanished", Route::Ciss, with(bmic, {{"vanish_ms", 5000}}), {gone, 0, 0, 0}},
        {"ciss srb failed", Route::Ciss, with(bmic, {{"srb_status", 4}}), {ioDevice, 0, 0, 0}},
        {"ciss command status", Route::Ciss, with(bmic, {{"command_status", 4}}), {0, 0, 4, 0}},
        {"ciss check condition", Route::Ciss, with(bmic, {{"check_condition", notReady}}), {0, 2, 1, 0}},
        // BMIC over the controller driver's CSMI (time-out 60 s).
        {"csmi bmic busy", Route::CsmiBmic, with(bmic, {{"error", 170}}), {busy, 0, 0, 0}},
        {"csmi bmic slower than its time-out", Route::CsmiBmic, with(bmic, {{"delay_ms", 61000}}),
         {timedOut, 0, 0, 60000}},
        {"csmi bmic vanished", Route::CsmiBmic, with(bmic, {{"vanish_ms", 5000}}), {gone, 0, 0, 0}},
        {"csmi bmic srb failed", Route::CsmiBmic, with(bmic, {{"srb_status", 4}}), {ioDevice, 0, 0, 0}},
        {"csmi bmic command status", Route::CsmiBmic, with(bmic, {{"command_status", 4}}), {0, 0, 1, 0}},
        {"csmi bmic check condition", Route::CsmiBmic, with(bmic, {{"check_condition", notReady}}), {0, 2, 0, 0}},
        // A host bus adapter's CSMI.
        {"csmi hba busy", Route::CsmiHba, with(hbaInquiry, {{"error", 170}}), {busy, 0, 0, 0}},
        {"csmi hba srb failed", Route::CsmiHba, with(hbaInquiry, {{"srb_status", 4}}), {ioDevice, 0, 0, 0}},
        {"csmi hba scsi busy", Route::CsmiHba, with(hbaInquiry, {{"busy", true}}), {0, 0x08, 0, 0}},
        {"csmi hba task set full", Route::CsmiHba, with(hbaInquiry, {{"task_set_full", true}}), {0, 0x28, 0, 0}},
        {"csmi hba slower than its time-out", Route::CsmiHba, with(hbaInquiry, {{"delay_ms", 61000}}),
         {timedOut, 0, 0, 60000}},
        // Late, told in the reply: the driver stopped waiting (CSMI_SAS_STATUS_FAILED).
        {"csmi hba late in the reply", Route::CsmiHba, with(hbaInquiry, {{"delay_ms", 61000}, {"late_in_reply", true}}),
         {0, 0, 1, 60000}},
        // The SIS interface: the SRB status is the route's own.
        {"aacapi srb status", Route::Aacapi, with(ctrlInquiry, {{"srb_status", 0x0A}}), {0, 0, 0x0A, 0}},
        {"aacapi command status", Route::Aacapi, with(ctrlInquiry, {{"command_status", 4}}), {0, 0, 0x04, 0}},
        {"aacapi slower than its time-out", Route::Aacapi, with(ctrlInquiry, {{"delay_ms", 61000}}),
         {timedOut, 0, 0, 60000}},
        {"aacapi late in the reply", Route::Aacapi, with(ctrlInquiry, {{"delay_ms", 61000}, {"late_in_reply", true}}),
         {0, 0, 0x09, 60000}},
        // A driver that timed the command itself reports SRB_STATUS_COMMAND_TIMEOUT.
        {"aacapi late in the reply, command time-out", Route::Aacapi,
         with(ctrlInquiry, {{"delay_ms", 61000}, {"late_in_reply", true}, {"srb_status", 0x0B}}), {0, 0, 0x0B, 60000}},
        {"aacapi late within its time-out", Route::Aacapi,
         with(ctrlInquiry, {{"delay_ms", 59000}, {"late_in_reply", true}}), {0, 0, 0x01, 59000}},
        // A CSMI request wrapped in BMIC 68h: the wrapped device's faults.
        {"wrapped busy", Route::Wrapped, with(wrappedInquiry, {{"error", 170}}), {busy, 0, 0, 0}},
        {"wrapped slower than its time-out", Route::Wrapped, with(wrappedInquiry, {{"delay_ms", 61000}}),
         {timedOut, 0, 0, 60000}},
        {"wrapped vanished", Route::Wrapped, with(wrappedInquiry, {{"vanish_ms", 5000}}), {0, 0, 1, 0}},
        {"wrapped command status", Route::Wrapped, with(wrappedInquiry, {{"command_status", 4}}), {0, 0, 1, 0}},
        {"wrapped check condition", Route::Wrapped, with(wrappedInquiry, {{"check_condition", notReady}}),
         {0, 2, 0, 0}},
        // SCSI pass-through (time-out 10 s).
        {"spt logical drive command status", Route::SptDisk, with(ldInquiry, {{"command_status", 4}}),
         {ioDevice, 0, 0, 0}},
        {"spt logical drive slower than its time-out", Route::SptDisk, with(ldInquiry, {{"delay_ms", 10001}}),
         {timedOut, 0, 0, 10000}},
        // A pass-through has no time-out in its reply: the port driver fails it.
        {"spt logical drive late, not in the reply", Route::SptDisk,
         with(ldInquiry, {{"delay_ms", 10001}, {"late_in_reply", true}}), {timedOut, 0, 0, 10000}},
        {"spt namespace nvme status", Route::SptNamespace, with(nsInquiry, {{"nvme_status", 0x0002}}),
         {0, 2, 5, 0}},
        {"spt namespace check condition", Route::SptNamespace, with(nsInquiry, {{"check_condition", notReady}}),
         {0, 2, 2, 0}},
        // ATA pass-through: the faults of the disk's I/O controls.
        {"ata busy", Route::Ata, {{"device", "hba0.d1"}, {"ioctl", IOCTL_ATA_PASS_THROUGH_DIRECT}, {"error", 170}},
         {busy, 0, 0, 0}},
        {"ata vanished", Route::Ata, {{"device", "hba0.d1"}, {"vanish_ms", 5000}}, {gone, 0, 0, 0}},
        // NVMe admin commands through the pass-through (time-out 60 s).
        {"nvme status", Route::Nvme, with(identify, {{"nvme_status", 0x0002}}), {0, 0, 0x0002, 0}},
        {"nvme busy", Route::Nvme, with(identify, {{"error", 170}}), {busy, 0, 0, 0}},
        {"nvme vanished", Route::Nvme, with(identify, {{"vanish_ms", 5000}}), {gone, 0, 0, 0}},
        {"nvme srb failed", Route::Nvme, with(identify, {{"srb_status", 4}}), {ioDevice, 0, 0, 0}},
        {"nvme slower than its time-out", Route::Nvme, with(identify, {{"delay_ms", 61000}}), {timedOut, 0, 0, 60000}},
        // The firmware request: the download is Firmware Image Download.
        {"firmware request nvme status", Route::NvmeFirmware, with(download, {{"nvme_status", 0x0114}}),
         {0, 0, 1, 0}},
        {"firmware request busy", Route::NvmeFirmware, with(download, {{"error", 170}}), {busy, 0, 0, 0}},
        {"firmware request slower than its time-out", Route::NvmeFirmware, with(download, {{"delay_ms", 61000}}),
         {timedOut, 0, 0, 60000}},
        {"firmware request late, not in the reply", Route::NvmeFirmware,
         with(download, {{"delay_ms", 61000}, {"late_in_reply", true}}), {timedOut, 0, 0, 60000}},
        // The driver's translation of WRITE BUFFER (time-out 10 s).
        {"translated nvme status", Route::Translated, with(download, {{"nvme_status", 0x0114}}), {0, 2, 5, 0}},
        {"translated busy", Route::Translated, with(download, {{"error", 170}}), {busy, 0, 0, 0}},
        {"translated vanished", Route::Translated, with(download, {{"vanish_ms", 5000}}), {gone, 0, 0, 0}},
        {"translated slower than its time-out", Route::Translated, with(download, {{"delay_ms", 10001}}),
         {timedOut, 0, 0, 10000}},
        // A fault on a device as a whole acts on the commands that reach it
        // through its adapter's path as on the requests to its own.
        {"csmi to a sata drive, a fault on the drive", Route::CsmiSata, {{"device", "hba0.d1"}, {"error", 1117}},
         {1117, 0, 0, 0}},
        {"csmi hba, the drive gone", Route::CsmiHba, {{"device", "hba0.d0"}, {"vanish_ms", 5000}}, {gone, 0, 0, 0}},
        {"csmi hba, the drive slower than the time-out", Route::CsmiHba, {{"device", "hba0.d0"}, {"delay_ms", 61000}},
         {timedOut, 0, 0, 60000}},
        {"wrapped, a fault on the drive", Route::Wrapped, {{"device", "ctrl0.d0"}, {"error", 170}}, {busy, 0, 0, 0}},
        {"wrapped, the drive gone", Route::Wrapped, {{"device", "ctrl0.d0"}, {"vanish_ms", 5000}}, {0, 0, 1, 0}},
        {"wrapped, a fault on the drive's miniport requests", Route::Wrapped,
         {{"device", "ctrl0.d0"}, {"ioctl", IOCTL_SCSI_MINIPORT}, {"error", 170}}, {busy, 0, 0, 0}},
        {"translated, a fault on the controller", Route::Translated, {{"device", "nvme0"}, {"error", 170}},
         {busy, 0, 0, 0}},
        {"smp, a fault on the expander", Route::Smp, {{"device", "hba0.exp0"}, {"error", 170}}, {busy, 0, 0, 0}},
        {"smp, the expander gone", Route::Smp, {{"device", "hba0.exp0"}, {"vanish_ms", 5000}}, {gone, 0, 0, 0}},
        {"smp, the expander slower than the time-out", Route::Smp, {{"device", "hba0.exp0"}, {"delay_ms", 61000}},
         {timedOut, 0, 0, 60000}},
        {"wrapped smp, a fault on the expander", Route::WrappedSmp, {{"device", "ctrl0.exp0"}, {"error", 170}},
         {busy, 0, 0, 0}},
        {"wrapped smp, the expander gone", Route::WrappedSmp, {{"device", "ctrl0.exp0"}, {"vanish_ms", 5000}},
         {0, 1, 1, 0}},
        // The expander answers with the function result it is given.
        {"smp function failed", Route::Smp, {{"device", "hba0.exp0"}, {"smp_result", 2}}, {0, 0, 0, 0, 2}},
        {"wrapped smp function failed", Route::WrappedSmp, {{"device", "ctrl0.exp0"}, {"smp_result", 2}},
         {0, 0, 0, 0, 2}},
        // An SMP request meets no fault of a command, nor one of another device.
        {"smp, a fault on the expander's inquiry", Route::Smp, {{"device", "hba0.exp0"}, {"scsi", 0x12}, {"error", 170}},
         {0, 0, 0, 0}},
        {"wrapped smp, a fault on a drive", Route::WrappedSmp, {{"device", "ctrl0.d0"}, {"error", 170}}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseOverlay({{"faults", json::array({c.fault})}});
        EXPECT_EQ(Send(c.route, clock_.clock()), c.seen);
        // The command the fault matched is in its device's log, with the
        // error the device failed it with.
        if (!c.fault.contains("scsi") && !c.fault.contains("bmic")) continue;
        const auto commands = sim::Machine::Current().Storage().Find(c.fault["device"].get<std::string>())->Commands();
        ASSERT_FALSE(commands.empty());
        if (c.seen.error == busy || c.seen.error == gone) {
            EXPECT_EQ(commands.back().error, c.seen.error);
        }
    }
}

// A vanished NVMe controller takes the driver's translated commands with it
// until it comes back.
TEST_F(StorageFaultRoutes, AControllerGoneThroughTheTranslationStaysGone)
{
    UseOverlay({{"faults", json::array({{{"device", "nvme0"}, {"scsi", 0x11}, {"vanish_ms", 5000}}})}});
    EXPECT_EQ(Send(Route::Translated, clock_.clock()).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(Send(Route::Translated, clock_.clock()).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(Device(PortPath("nvme0")).OpenError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    clock_.clock().Advance(5000ull * 1000000ull);
    EXPECT_EQ(Send(Route::Translated, clock_.clock()), (Seen{0, 0, 0, 0}));
}

// A fault on a device as a whole counts each request once, whichever path
// it was sent to: the second of three fails.
TEST_F(StorageFaultRoutes, AFaultOnADeviceCountsEachRequestOnce)
{
    for (const Route route : {Route::SptSata, Route::CsmiSata}) {
        SCOPED_TRACE(route == Route::SptSata ? "its own path" : "its adapter's");
        UseOverlay({{"faults", json::array({{{"device", "hba0.d1"}, {"error", 1117}, {"start", 1}}})}});
        EXPECT_EQ(Send(route, clock_.clock()), (Seen{0, 0, 0, 0}));
        EXPECT_EQ(Send(route, clock_.clock()), (Seen{1117, 0, 0, 0}));
        EXPECT_EQ(Send(route, clock_.clock()), (Seen{0, 0, 0, 0}));
    }
}

TEST_F(StorageFaultRoutes, FaultsThatCouldNotActAreRefusedAtLoad)
{
    const json notReady = {{"key", 2}, {"asc", 4}, {"ascq", 1}};
    struct Case {
        json fault;
        const char* error;
    };
    const Case cases[] = {
        {{{"device", "ctrl0.d0"}, {"open", true}, {"delay_ms", 10}},
         "faults/0/open: 'ctrl0.d0' has no device path of its own to open"},
        {{{"device", "hba0.exp0"}, {"open", true}, {"open_error", 5}},
         "faults/0/open: 'hba0.exp0' has no device path of its own to open"},
        {{{"device", "ctrl0.d0"}, {"signature", "CSMISAS"}, {"error", 170}},
         "faults/0/signature: selects a miniport request on a device path; 'ctrl0.d0' has none of its own"},
        {{{"device", "hba0.t0"}, {"ioctl", IOCTL_SCSI_PASS_THROUGH}, {"error", 170}},
         "faults/0/ioctl: only miniport requests (ioctl 315400) carry commands to 'hba0.t0', which has no device "
         "path of its own"},
        {{{"device", "ctrl0.box1"}, {"error", 170}},
         "faults/0/device: 'ctrl0.box1' receives no commands: its array controller answers for it"},
        {{{"device", "hba0.d0"}, {"bmic", 0x11}, {"error", 170}},
         "faults/0/bmic: BMIC commands go to an array controller, not to 'hba0.d0'"},
        {{{"device", "ctrl0.box1"}, {"scsi", 18}, {"srb_status", 4}, {"count", 0}},
         "faults/0/scsi: 'ctrl0.box1' receives no commands: its array controller answers for it"},
        {{{"device", "ctrl0"}, {"bmic", 0x11}, {"signature", "MVKCISS"}, {"error", 170}},
         "faults/0/signature: selects a miniport request (ioctl 315400), not a command"},
        {{{"device", "ctrl0"}, {"miniport_return", 1}},
         "faults/0/miniport_return: applies to a miniport request of an adapter: give its \"signature\" or "
         "\"ioctl\": 315400, without \"scsi\" or \"bmic\""},
        {{{"device", "ctrl0.ld0"}, {"ioctl", IOCTL_SCSI_MINIPORT}, {"miniport_return", 1}},
         "faults/0/miniport_return: applies to a miniport request of an adapter: give its \"signature\" or "
         "\"ioctl\": 315400, without \"scsi\" or \"bmic\""},
        {{{"device", "ctrl0"}, {"bmic", 0x11}, {"miniport_return", 1}},
         "faults/0/miniport_return: applies to a miniport request of an adapter: give its \"signature\" or "
         "\"ioctl\": 315400, without \"scsi\" or \"bmic\""},
        {{{"device", "hba0.d0"}, {"check_condition", notReady}},
         "faults/0/check_condition: applies to a command: give \"scsi\" or \"bmic\""},
        {{{"device", "ctrl0"}, {"srb_status", 4}}, "faults/0/srb_status: applies to a command: give \"scsi\" or \"bmic\""},
        {{{"device", "hba0.d0"}, {"busy", true}}, "faults/0/busy: applies to a command: give \"scsi\" or \"bmic\""},
        {{{"device", "nvme0"}, {"nvme_status", 2}}, "faults/0/nvme_status: applies to a command: give \"scsi\" or \"bmic\""},
        {{{"device", "hba0.d0"}, {"corrupt_offset", 5}},
         "faults/0/corrupt_offset: applies to a command: give \"scsi\" or \"bmic\""},
        {{{"device", "hba0.d0"}, {"open", true}, {"error", 5}}, "faults/0/error: an open fails with \"open_error\""},
        {{{"device", "nvme0"}, {"scsi", 0x06}, {"check_condition", notReady}},
         "faults/0/check_condition: an NVMe controller's admin commands complete with \"nvme_status\""},
        {{{"device", "nvme0"}, {"scsi", 0x06}, {"busy", true}},
         "faults/0/busy: an NVMe controller's admin commands complete with \"nvme_status\""},
        {{{"device", "nvme0"}, {"scsi", 0x06}, {"task_set_full", true}},
         "faults/0/task_set_full: an NVMe controller's admin commands complete with \"nvme_status\""},
        {{{"device", "nvme0"}, {"scsi", 0x06}, {"command_status", 4}},
         "faults/0/command_status: an NVMe controller's admin commands complete with \"nvme_status\""},
        {{{"device", "hba0.d0"}, {"scsi", 0x12}, {"command_status", 4}},
         "faults/0/command_status: is an array controller's; 'hba0.d0' is not one nor behind one"},
        {{{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"nvme_status", 2}},
         "faults/0/nvme_status: completes an NVMe controller's or a namespace's commands; 'ctrl0.d0' is neither"},
        {{{"device", "ctrl0"}, {"scsi", 0x12}, {"late_in_reply", true}},
         "faults/0/late_in_reply: says how a late answer is reported: give \"delay_ms\""},
        {{{"device", "hba0"}, {"delay_ms", 61000}, {"late_in_reply", true}},
         "faults/0/late_in_reply: applies to a command: give \"scsi\" or \"bmic\""},
        {{{"device", "ctrl0"}, {"scsi", 0x12}, {"delay_ms", 61000}, {"late_in_reply", true}, {"srb_status", 4}},
         "faults/0/srb_status: with \"late_in_reply\" is the SRB status of the late answer: 9 (SRB_STATUS_TIMEOUT) "
         "or 11 (SRB_STATUS_COMMAND_TIMEOUT)"},
        {{{"device", "hba0.d0"}, {"smp_result", 2}},
         "faults/0/smp_result: applies to an expander's SMP requests, without \"scsi\", \"bmic\" or \"open\""},
        {{{"device", "hba0.exp0"}, {"scsi", 0x12}, {"smp_result", 2}},
         "faults/0/smp_result: applies to an expander's SMP requests, without \"scsi\", \"bmic\" or \"open\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadError({{"base", "default"}, {"faults", json::array({c.fault})}}), c.error) << c.fault.dump();
    }
    // What each route takes loads.
    EXPECT_EQ(LoadError({{"base", "default"},
                         {"faults", json::array({{{"device", "ctrl0"}, {"signature", "MVKCISS"}, {"miniport_return", 1}},
                                                 {{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"command_status", 4}},
                                                 {{"device", "nvme0.ns0"}, {"scsi", 0x12}, {"nvme_status", 2}},
                                                 {{"device", "nvme0"}, {"scsi", 0x11}, {"srb_status", 4}},
                                                 {{"device", "hba0.d1"}, {"open", true}, {"vanish_ms", 10}},
                                                 {{"device", "ctrl0.d0"}, {"error", 170}},
                                                 {{"device", "hba0.exp0"}, {"vanish_ms", 1000}},
                                                 {{"device", "hba0.exp0"}, {"ioctl", IOCTL_SCSI_MINIPORT},
                                                  {"smp_result", 2}},
                                                 {{"device", "hba0.t0"}, {"ioctl", IOCTL_SCSI_MINIPORT},
                                                  {"delay_ms", 10}}})}}),
              "(loaded)");
}

} // namespace
} // namespace simtest
