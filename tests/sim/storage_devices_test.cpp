// The simulated storage devices driven through CreateFileW and
// DeviceIoControl with raw request bytes.
#include "storageRequests.h"

#include "sim/storage/csmi_requests.h"
#include "sim/storage/storage_machine.h"

#include <array>

namespace simtest {
namespace {

using StorageDevices = MachineTest;

TEST_F(StorageDevices, ControllerAnswersIdentifyControllerThroughTheCissPassThrough)
{
    // Each field below is read at a fixed position of the reply. The device reports the whole
    // request buffer as returned bytes, not only the 1024 data bytes.
    Device controller(kControllerPath);
    ASSERT_TRUE(controller.Open()) << controller.OpenError();
    Ciss request(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
    DWORD returned = 0;
    // Control returns the I/O control's error, so zero means the request itself went through; the
    // CISS-level outcome is in the fields checked next.
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer, &returned), 0u);
    EXPECT_EQ(returned, request.buffer.size());
    EXPECT_EQ(request.ReturnCode(), 0u);
    EXPECT_EQ(request.Status(), 0);
    EXPECT_EQ(request.CommandStatus(), 0);
    const uint8_t* reply = request.Data();
    EXPECT_EQ(reply[0], 2);                               // logical drives
    EXPECT_EQ(Text(reply + 5, 4), "6.60");                // running firmware
    EXPECT_EQ(reply[54], 0x1F);                           // drives 0-4 present
    EXPECT_EQ(GetLe(request.buffer, 148 + 196, 4), 1024u); // valid length
    EXPECT_EQ(GetLe(request.buffer, 148 + 156, 2), 128u);  // physical-drive limit
    EXPECT_EQ(reply[160], 2);                             // boxes
    EXPECT_EQ(Text(reply + 208, 16), "Tarvik72");
}

TEST_F(StorageDevices, ShortReadOfTheControllerReportsADataUnderrun)
{
    Device controller(kControllerPath);
    // Both the BMIC read and the buffer ask for 2048 bytes, where the identify reply above holds a
    // valid length of 1024.
    Ciss request(ControllerLun(), BmicRead(0x11, 2048), 1, 2048);
    // The I/O control still succeeds; the shortfall shows only in the CISS command status.
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    EXPECT_EQ(request.CommandStatus(), 2);
}

TEST_F(StorageDevices, ReportPhysicalLunsListsEveryDeviceBehindTheController)
{
    Device controller(kControllerPath);
    // First the header alone, then the whole list, as discovery asks.
    Ciss header(ControllerLun(), {0xC3, 0x02, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 1, 8);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, header.buffer), 0u);
    // The header's first four bytes give the list length big-endian, without the 8-byte header
    // itself. Seven entries of 24 bytes make 168, so the second request asks for 168 + 8 = 176.
    // That still fits the one-byte allocation field at CDB byte 9, which the uint8_t cast depends
    // on.
    const uint32_t length = static_cast<uint32_t>(GetBe(header.Data(), 4));
    ASSERT_EQ(length, 7u * 24u); // five drives, a SEP and an expander
    Ciss list(ControllerLun(), {0xC3, 0x02, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length + 8), 0, 0}, 1,
              length + 8);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, list.buffer), 0u);
    std::vector<std::pair<uint16_t, uint8_t>> entries; // number, device type
    // Entries are 24 bytes each and start right after the 8-byte header.
    for (uint32_t at = 8; at < length + 8; at += 24) {
        const uint8_t* e = list.Data() + at;
        // The low six bits of byte 3 must be zero in every entry.
        ASSERT_EQ(e[3] & 0x3F, 0);
        // The device number is rebuilt from bytes 6 and 7. For example, 3 in the low six bits of
        // byte 7 and 0 in byte 6 give (3 - 1) * 256 + 0 = 512. The device type is byte 16.
        entries.emplace_back(static_cast<uint16_t>(((e[7] & 0x3F) - 1) * 256 + e[6]), e[16]);
    }
    // The vectors are compared in order, so the controller must list drives 0 to 4 before 512 and
    // 768.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 2}, {512, 6}, {768, 5}};
    EXPECT_EQ(entries, expected);
}

TEST_F(StorageDevices, ReportLogicalLunsGivesNumbersAndUniqueIds)
{
    Device controller(kControllerPath);
    Ciss list(ControllerLun(), {0xC2, 0x01, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0}, 1, 200);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, list.buffer), 0u);
    // 48 is two 24-byte entries, one for each logical drive.
    ASSERT_EQ(GetBe(list.Data(), 4), 48u);
    for (uint16_t n = 0; n < 2; ++n) {
        const uint8_t* e = list.Data() + 8 + 24 * n;
        // The drive number is little-endian in the entry's first two bytes, unlike the big-endian
        // list length.
        EXPECT_EQ(e[0] | (e[1] << 8), n);
        EXPECT_EQ(e[4], 0); // local
        // The eight bytes at offset 8 must not all be zero, so each drive carries some unique id.
        EXPECT_NE(GetBe(e + 8, 8), 0u);
    }
}

TEST_F(StorageDevices, InquiryReachesEachDeviceThroughEachPassThroughForm)
{
    struct Case {
        const char* what;
        std::u16string path;
        bool ciss;
        std::vector<uint8_t> lun;
        const char* vendor;
        const char* product;
        uint8_t type;
    };
    // With ciss true, the INQUIRY travels inside a CISS miniport request addressed by lun. With
    // ciss false, it goes by direct SCSI pass-through to whatever the path opens, and lun stays
    // empty. The paths mix both prefixes and letter cases.
    const Case cases[] = {
        {"controller itself", kControllerPath, true, ControllerLun(), "VELA", "Tarvik72", 0x0C},
        {"SAS drive behind the controller", kControllerPath, true, DriveLun(0), "ZV", "TOVRIN600SAS", 0x00},
        {"SATA drive behind the controller", kControllerPath, true, DriveLun(2), "ATA", "TOVRIN480SATA", 0x00},
        {"SEP behind the controller", kControllerPath, true, DriveLun(512), "VELA", "VBP12 LFF", 0x0D},
        {"logical drive by disk number", u"\\\\.\\PhysicalDrive0", false, {}, "VELA", "LOGICAL VOLUME", 0x00},
        {"SAS drive behind the HBA", u"\\\\.\\PHYSICALDRIVE2", false, {}, "ZV", "TOVRIN600SAS", 0x00},
        {"SATA drive behind the HBA", u"\\\\?\\PhysicalDrive3", false, {}, "ATA", "TOVRIN480SATA", 0x00},
        {"NVMe namespace", u"\\\\.\\PhysicalDrive4", false, {}, "NVMe", "VELA Nevra16", 0x00},
        {"controller by SCSI port", u"\\\\.\\Scsi0:", false, {}, "VELA", "Tarvik72", 0x0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device(c.path);
        ASSERT_TRUE(device.Open()) << device.OpenError();
        if (c.ciss) {
            Ciss request(c.lun, Inquiry(), 1, 96);
            ASSERT_EQ(device.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
            ASSERT_EQ(request.Status(), 0);
            // Byte 0 is the peripheral device type; the vendor is the 8 bytes at 8 and the product
            // the 16 bytes at 16.
            EXPECT_EQ(request.Data()[0], c.type);
            EXPECT_EQ(Text(request.Data() + 8, 8), c.vendor);
            EXPECT_EQ(Text(request.Data() + 16, 16), c.product);
        } else {
            Spt request(Inquiry(), 1, 96);
            ASSERT_EQ(device.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request), 0u);
            ASSERT_EQ(request.Status(), 0);
            // The direct form also reports the bytes moved; all 96 requested are expected.
            EXPECT_EQ(request.Transferred(), 96u);
            EXPECT_EQ(request.data[0], c.type);
            EXPECT_EQ(Text(request.data.data() + 8, 8), c.vendor);
            EXPECT_EQ(Text(request.data.data() + 16, 16), c.product);
        }
    }
}

TEST_F(StorageDevices, HostBusAdapterAddressesItsDisksByTarget)
{
    const std::u16string hba =
        u"\\\\?\\pci#ven_1000&dev_0087&subsys_30201e5a&rev_05#4&1d8c9e2&0&0008#{2accfe60-c130-11d2-b082-00a0c91efb8b}";
    Device adapter(hba);
    ASSERT_TRUE(adapter.Open());
    Spt second(Inquiry(), 1, 96);
    second.request[4] = 1; // target 1: the second disk behind it
    ASSERT_EQ(adapter.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, second.request), 0u);
    EXPECT_EQ(Text(second.data.data() + 8, 8), "ATA");
    Spt absent(Inquiry(), 1, 96);
    // Target 9 has no disk, so the adapter fails the whole I/O control with ERROR_IO_DEVICE. An
    // absent LUN behind the controller instead answers with sense data.
    absent.request[4] = 9;
    EXPECT_EQ(adapter.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, absent.request), static_cast<DWORD>(ERROR_IO_DEVICE));
}

TEST_F(StorageDevices, BufferedPassThroughCarriesTheDataInsideTheRequest)
{
    Device disk(u"\\\\.\\PhysicalDrive2");
    // The 56-byte SCSI_PASS_THROUGH header is followed by a 32-byte sense area at 56 and then 8
    // data bytes at 88, all in one buffer.
    std::vector<uint8_t> request(56 + 32 + 8, 0);
    PutLe(request, 0, 56, 2);
    // CDB length 10, sense length 32, and data direction in.
    request[6] = 10;
    request[7] = 32;
    request[8] = 1;
    // Transfer length of 8, the size of the READ CAPACITY(10) reply.
    PutLe(request, 12, 8, 4);
    PutLe(request, 24, 88, 8); // data offset
    // The sense area's offset, 56, sits right after the header.
    PutLe(request, 32, 56, 4);
    request[36] = 0x25;        // READ CAPACITY(10)
    ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH, request), 0u);
    // Byte 2 is the SCSI status the device wrote back into the header.
    EXPECT_EQ(request[2], 0);
    // READ CAPACITY returns the last block address, one less than the block count, followed by the
    // block size, both big-endian.
    EXPECT_EQ(GetBe(request.data() + 88, 4), 1172123568u - 1);
    EXPECT_EQ(GetBe(request.data() + 92, 4), 512u);
}

TEST_F(StorageDevices, SataDriveAnswersIdentifyThroughAtaPassThroughForms)
{
    Device disk(u"\\\\.\\PhysicalDrive3");
    // ATA PASS-THROUGH(16), PIO data-in, check condition: IDENTIFY DEVICE.
    Spt sat({0x85, (4 << 1) | 1, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 1, 512);
    ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, sat.request), 0u);
    EXPECT_EQ(sat.Status(), 2);          // the ATA registers come back as sense
    EXPECT_EQ(sat.request[56], 0x72);    // descriptor format
    EXPECT_EQ(sat.request[56 + 8], 0x09); // ATA Status Return descriptor
    // The status byte inside the descriptor is 0x50, the same value the ATA pass-through returns
    // in its status register below.
    EXPECT_EQ(sat.request[56 + 21], 0x50);
    EXPECT_EQ(sat.data[27 * 2 + 1], 'T'); // model text, byte-swapped words
    EXPECT_EQ(sat.data[27 * 2], 'O');
    // IDENTIFY data ends with the signature byte 0xA5 at 510 and a checksum at 511 that makes all
    // 512 bytes sum to zero modulo 256.
    EXPECT_EQ(sat.data[510], 0xA5);
    uint8_t sum = 0;
    for (uint8_t b : sat.data) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);

    // ATA_PASS_THROUGH_DIRECT.
    std::vector<uint8_t> identify(512, 0);
    // This is the 48-byte ATA_PASS_THROUGH_DIRECT structure: flags at 2, transfer length at 8,
    // data pointer at 24, and the current task file at 40.
    std::vector<uint8_t> apt(48, 0);
    PutLe(apt, 0, 48, 2);
    PutLe(apt, 2, 0x03, 2); // drive ready, data in
    PutLe(apt, 8, 512, 4);
    // The data goes by address, so identify must stay alive through the call while the device
    // writes into it directly.
    PutLe(apt, 24, reinterpret_cast<uintptr_t>(identify.data()), 8);
    apt[40 + 6] = 0xEC;
    ASSERT_EQ(disk.Control(IOCTL_ATA_PASS_THROUGH_DIRECT, apt), 0u);
    EXPECT_EQ(apt[40 + 0], 0x00) << "error register";
    EXPECT_EQ(apt[40 + 6], 0x50) << "status register in the command byte";
    EXPECT_EQ(apt[40 + 7], 0x00);
    // Both ATA forms must return byte-identical IDENTIFY data.
    EXPECT_EQ(identify, sat.data);

    Device sas(u"\\\\.\\PhysicalDrive2");
    apt[40 + 7] = 0;
    // The same request sent to the SAS drive is refused outright with ERROR_INVALID_FUNCTION.
    EXPECT_EQ(sas.Control(IOCTL_ATA_PASS_THROUGH_DIRECT, apt), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

TEST_F(StorageDevices, StoragePropertyQueryDescribesTheDisk)
{
    Device disk(u"\\\\.\\PhysicalDrive0");
    std::vector<uint8_t> query(1024, 0); // StorageDeviceProperty, standard query
    DWORD returned = 0;
    ASSERT_EQ(disk.Control(IOCTL_STORAGE_QUERY_PROPERTY, query, &returned), 0u);
    ASSERT_GE(returned, 40u);
    // The descriptor's size field at 4 must match the byte count the call returned.
    EXPECT_EQ(GetLe(query, 4, 4), returned);
    EXPECT_EQ(GetLe(query, 28, 4), 8u); // RAID bus
    // Vendor and product are stored as offsets into the descriptor pointing at NUL-terminated
    // text; the lambda follows the offset kept at field.
    const auto text = [&](size_t field) {
        return std::string(reinterpret_cast<const char*>(query.data() + GetLe(query, field, 4)));
    };
    EXPECT_EQ(text(12), "VELA");
    EXPECT_EQ(text(16), "LOGICAL VOLUME");

    // Query type 1 only asks whether the property exists, so success is a zero error and no data
    // is checked.
    std::vector<uint8_t> exists(12, 0);
    PutLe(exists, 0, 5, 4); // miniport property
    PutLe(exists, 4, 1, 4); // does it exist
    Device controller(kControllerPath);
    EXPECT_EQ(controller.Control(IOCTL_STORAGE_QUERY_PROPERTY, exists), 0u);

    std::vector<uint8_t> number(12, 0);
    Device third(u"\\\\.\\PhysicalDrive3");
    ASSERT_EQ(third.Control(IOCTL_STORAGE_GET_DEVICE_NUMBER, number), 0u);
    // STORAGE_DEVICE_NUMBER keeps the device type at 0 and the device number at 4.
    EXPECT_EQ(GetLe(number, 4, 4), 3u);
}

TEST_F(StorageDevices, VolumeReportsItsDiskExtents)
{
    Device volume(u"\\\\?\\Volume{6c1b5a3f-2f4d-11ee-9a41-806e6f6e6963}\\");
    ASSERT_TRUE(volume.Open()) << volume.OpenError();
    std::vector<uint8_t> extents(64, 0);
    ASSERT_EQ(volume.Control(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, extents), 0u);
    // The extent count is at 0. The first 24-byte extent starts at 8 with the disk number, and its
    // starting offset is at 16.
    EXPECT_EQ(GetLe(extents, 0, 4), 1u);
    EXPECT_EQ(GetLe(extents, 8, 4), 1u);        // disk 1: the second logical drive
    EXPECT_EQ(GetLe(extents, 16, 8), 1048576u); // starting offset
}

TEST_F(StorageDevices, DevicePathsReachTheMachineAndNeverTheHostFiles)
{
    // Case-blind, either prefix.
    std::u16string upper = kControllerPath;
    // Only ASCII letters are upper-cased. Then index 2, the prefix's third character, becomes '.',
    // so one path checks both case folding and the other prefix.
    for (char16_t& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
    }
    upper[2] = '.';
    EXPECT_TRUE(Device(upper).Open());
    // None of these paths name a device, so each open fails with ERROR_FILE_NOT_FOUND instead of
    // falling through to the host.
    for (const std::u16string& path : {std::u16string(u"\\\\.\\PhysicalDrive9"), std::u16string(u"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}"),
                                      std::u16string(u"\\\\?\\pci#ven_dead&dev_beef#0#{2accfe60-c130-11d2-b082-00a0c91efb8b}")}) {
        Device missing(path);
        EXPECT_FALSE(missing.Open());
        EXPECT_EQ(missing.OpenError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    // A "\\?\" path that names no drive is not a file: nothing is created.
    HANDLE file = CreateFileW(WIDE("\\\\?\\some-device"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    // No attributes exist afterwards, so the failed open left nothing behind on the host.
    EXPECT_EQ(GetFileAttributesW(WIDE("\\\\?\\some-device")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(StorageDevices, APathOpenedAgainReachesTheMachineInUseNow)
{
    // The lambda sends an identify-controller request and returns only the I/O control's error.
    const auto identify = [](Device& device) {
        Ciss request(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
        return device.Control(IOCTL_SCSI_MINIPORT, request.buffer);
    };
    Device first(kControllerPath);
    EXPECT_EQ(identify(first), 0u);
    Device again(kControllerPath);
    EXPECT_EQ(identify(again), 0u);
    // Another machine with the same device: the same path reaches it, and
    // a handle of the machine before reaches nothing.
    sim::Machine::UseDefault();
    Device next(kControllerPath);
    EXPECT_EQ(identify(next), 0u);
    // The handle opened before the switch stays bound to the replaced machine, while a fresh open
    // of the same path reaches the new one.
    EXPECT_EQ(identify(first), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // A machine without it: the path names nothing.
    sim::Machine::Use(nlohmann::json::object({{"name", "no storage"}}));
    Device none(kControllerPath);
    EXPECT_FALSE(none.Open());
    EXPECT_EQ(none.OpenError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(StorageDevices, EveryDeviceRecordsTheCommandsItReceived)
{
    Device controller(kControllerPath);
    Ciss identify(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
    Ciss inquiry(DriveLun(1), Inquiry(), 1, 96);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, identify.buffer), 0u);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, inquiry.buffer), 0u);
    auto& storage = sim::Machine::Current().Storage();
    // ctrl0 logs only its BMIC command. The INQUIRY for DriveLun(1) is logged on ctrl0.d1, not on
    // the controller that carried it, so each log holds one entry.
    const auto ctrl = storage.Find("ctrl0")->Commands();
    ASSERT_EQ(ctrl.size(), 1u);
    EXPECT_EQ(ctrl[0].bytes, BmicRead(0x11, 1024));
    // The direction In and length 1024 match the data-in flag and buffer size given to Ciss.
    EXPECT_EQ(ctrl[0].direction, sim::storage::Direction::In);
    EXPECT_EQ(ctrl[0].length, 1024u);
    const auto drive = storage.Find("ctrl0.d1")->Commands();
    ASSERT_EQ(drive.size(), 1u);
    EXPECT_EQ(drive[0].bytes, Inquiry());
}

TEST_F(StorageDevices, MalformedRequestsAreRefusedWithoutTouchingMemory)
{
    Device disk(u"\\\\.\\PhysicalDrive2");
    Spt tooLongCdb(Inquiry(), 1, 96);
    // CDB length 17 is past the 16 CDB bytes the request can hold.
    tooLongCdb.request[6] = 17;
    EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, tooLongCdb.request), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Spt senseOutside(Inquiry(), 1, 96);
    PutLe(senseOutside.request, 32, 80, 4); // 80 + 32 > 88
    EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, senseOutside.request), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::vector<uint8_t> shortRequest(40, 0);
    // 40 bytes is shorter than the 56-byte header, so nothing in the request is read.
    EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, shortRequest), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    Device controller(kControllerPath);
    Ciss lying(ControllerLun(), Inquiry(), 1, 96);
    PutLe(lying.buffer, 24, 100000, 4); // Length beyond the buffer
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, lying.buffer), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Ciss absent(DriveLun(100), Inquiry(), 1, 96);
    // An absent LUN is not an I/O control failure; it ends in CHECK CONDITION with sense key 5 and
    // ASC 25h.
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, absent.buffer), 0u);
    EXPECT_EQ(absent.Status(), 2);
    EXPECT_EQ(absent.SenseKey(), 5);
    EXPECT_EQ(absent.Asc(), 0x25);

    // Fields that disagree with the request: ILLEGAL REQUEST with the ASC a
    // device gives (24h invalid field in CDB, 20h invalid opcode); a
    // shorter allocation than the buffer is a short reply, not a fault.
    struct Case {
        const char* what;
        std::vector<uint8_t> lun;
        std::vector<uint8_t> cdb;
        size_t buffer;
        uint8_t asc; // 0: answered
    };
    // Allocations beyond the buffer are refused: Inquiry(200) into 96 bytes, MODE SENSE's 0x0100 =
    // 256 into 255 bytes, and REPORT LUNS' 0x1000 = 4096 into 64 bytes. Inquiry(36) into 96 bytes
    // is answered.
    const Case cases[] = {
        {"INQUIRY allocation beyond the buffer", DriveLun(0), Inquiry(200), 96, 0x24},
        {"INQUIRY allocation beyond the buffer, controller", ControllerLun(), Inquiry(97), 96, 0x24},
        {"MODE SENSE(10) allocation beyond the buffer", DriveLun(0), {0x5A, 0, 0x3F, 0, 0, 0, 0, 0x01, 0x00, 0}, 255,
         0x24},
        {"REPORT LUNS allocation beyond the buffer", DriveLun(0), {0xA0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}, 64,
         0x24},
        {"INQUIRY allocation within the buffer", DriveLun(0), Inquiry(36), 96, 0},
        {"BMIC identify of a drive number with no drive", ControllerLun(), BmicRead(0x15, 1024, 0x63000000), 1024,
         0x24},
        {"BMIC sent to a drive's LUN", DriveLun(0), BmicRead(0x11, 1024), 1024, 0x20},
    };
    for (const Case& c : cases) {
        Ciss request(c.lun, c.cdb, 1, c.buffer);
        ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u) << c.what;
        // An asc of 0 means answered, with status and sense key both 0; any other value expects
        // CHECK CONDITION with key 5.
        EXPECT_EQ(request.Status(), c.asc != 0 ? 2 : 0) << c.what;
        EXPECT_EQ(request.SenseKey(), c.asc != 0 ? 5 : 0) << c.what;
        EXPECT_EQ(request.Asc(), c.asc) << c.what;
    }
    // The same allocation check applies on a disk's direct pass-through, not only inside CISS.
    Spt direct(Inquiry(200), 1, 96);
    ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, direct.request), 0u);
    EXPECT_EQ(direct.Status(), 2);
    EXPECT_EQ(direct.SenseKey(), 5);
    EXPECT_EQ(direct.Asc(), 0x24);
}

// An expander with more drives than most have phys: every drive takes a phy
// of its own, in order, and the phys past the last drive stay empty.
TEST_F(StorageDevices, ExpanderPhysReachPastManyDrives)
{
    const nlohmann::json drive = {{"model", "TOVRIN600SAS"}};
    // The current machine is replaced with one adapter whose expander holds 70 drives built from
    // one template. The checks below expect them as hba0.d0 upward.
    sim::Machine::Use({{"storage",
                        {{"adapters",
                          nlohmann::json::array({{{"kind", "hba"},
                                                  {"model", "Fenrik12"},
                                                  {"id", "hba0"},
                                                  {"expanders", nlohmann::json::array({{{"model", "VEXP24"},
                                                                                        {"id", "hba0.exp0"},
                                                                                        {"drives", {{{"generate", 70},
                                                                                                     {"template", drive}}}}}})}}})}}}});
    sim::storage::StorageMachine& machine = sim::Machine::Current().Storage();
    sim::storage::DeviceModel* expander = machine.Find("hba0.exp0");
    ASSERT_NE(expander, nullptr);
    // Both buffers are reused for every ask; only bytes 1 and 9 of the request change between
    // calls.
    std::array<uint8_t, 1020> request{};
    std::array<uint8_t, 1020> response{};
    // ask sets the SMP function at byte 1 and the phy at byte 9. It returns what AnswerSmp
    // returns, which is checked as the response length.
    const auto ask = [&](uint8_t function, uint8_t phy) {
        request[1] = function;
        request[9] = phy;
        return sim::storage::AnswerSmp(machine, *expander, sim::wire::Bytes(request.data(), request.size()),
                                       sim::wire::Bytes(response.data(), response.size()), 0);
    };
    ASSERT_EQ(ask(0x00, 0), 24u); // report general
    // Byte 9 of the REPORT GENERAL response is the phy count, one phy for each of the 70 drives.
    EXPECT_EQ(response[9], 70);
    // The phys checked sit on both sides of 64 and at the last drive.
    for (const uint8_t phy : {0, 63, 64, 69}) {
        SCOPED_TRACE(phy);
        const sim::storage::DeviceModel* drive = machine.Find("hba0.d" + std::to_string(phy));
        ASSERT_NE(drive, nullptr);
        ASSERT_EQ(ask(0x10, phy), 96u); // discover
        EXPECT_EQ(response[12], 0x10); // an end device
        uint64_t address = 0;
        // The attached SAS address is read big-endian from bytes 24 to 31 and must be the drive's
        // own.
        for (size_t i = 0; i < 8; ++i) address = address << 8 | response[24 + i];
        EXPECT_EQ(address, drive->Node().sasAddress);
    }
    ASSERT_EQ(ask(0x10, 70), 96u);
    // Phy 70 is past the last drive: DISCOVER still answers 96 bytes, but byte 12 is 0.
    EXPECT_EQ(response[12], 0);
}

} // namespace
} // namespace simtest
