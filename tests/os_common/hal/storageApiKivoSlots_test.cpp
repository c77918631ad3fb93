// The adapter's SCSI, ATA, BMIC, deferred-update and background-activity
// slots against the built-in simulated machine: library devices whose
// transports reach the simulated array controller, its drives and the CSMI
// adapter, the commands the slots build and what the devices received.
// Each test starts from the library as it is at load (ctest runs the tests
// of this program in processes of their own as well).
#include "fixtures/collectingSink.h"
#include "os_common/hal/command/cdbInterface.h"
#include "os_common/hal/command/scsiRequestSupport.h"
#include "os_common/hal/storageApiKivo.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/threads/taskInterface.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/core/testTree.h"
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using hal::StorageApiKivo;

namespace {

// Builds a transport address string from node path, protocol, own id and an optional parent id;
// the other fields stay empty.
std::string Address(const std::string& path, const std::string& protocol, const std::string& ownId,
                    const std::string& parentId = "")
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = path;
    fields[Core::SysMod::TA_PROTOCOL] = protocol;
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    return Core::SysMod::FormatTransportAddress(fields);
}

sim::storage::StorageMachine& Storage()
{
    return sim::Machine::Current().Storage();
}

// Returns a copy of every command record the simulated device has taken so far; simId must name a
// device of the current machine.
std::vector<sim::storage::CommandRecord> Commands(const std::string& simId)
{
    return Storage().Find(simId)->Commands();
}

// Heartbeat that counts a call to any Beat overload in one counter, so tests can check how many
// progress beats a slot gave.
class CountingHeartbeat : public HeartbeatInterface {
public:
    int64_t Beat(double, const std::string&, int) override { return ++beats; }
    int64_t Beat(double) override { return ++beats; }
    int64_t Beat(const std::string&, int) override { return ++beats; }
    int64_t Beat() override { return ++beats; }
    void ResetCounter() override { beats = 0; }
    int64_t GetCounter() override { return beats; }
    double GetTimeout() override { return 0.0; }
    std::string GetMessage() override { return std::string(); }
    int64_t beats = 0;
};

class StorageApiKivoSlotsTest : public ::testing::Test {
protected:
    // Builds an array controller with a SAS drive (index 0) and a SATA drive (index 2) reached
    // through it, and a CSMI HBA with one drive on the direct route, each matching a device of the
    // default simulated machine.
    StorageApiKivoSlotsTest()
    {
        Core::resetProcessState();
        TestTree::resetTestClasses();
        // UseDefault restores the default machine, so each test starts with fresh simulated
        // devices, command records and faults.
        sim::Machine::UseDefault();
        VelaComponent::LibraryContext::Publish(&log, &setup, nullptr);
        adapter.reset(new StorageApiKivo());
        // Adapter-side names are translated once to the library's attribute names, then used for
        // the adapter type and the drive numbers.
        const std::string adapterType = adapter->TranslateAttributeName(adapter->HbaAttrAdapterType);
        const std::string deviceNumber = adapter->TranslateAttributeName(adapter->PhysicalDriveAttrDeviceNumber);
        Core::DevicePtr root = adapter->FindLibraryDevice("");

        controller.reset(new Schema::ArrayController(Address("\\\\.\\Scsi0:", "0", "CISS:0000000000000000"), 0, 0, 0,
                                                     "PCI-0"));
        // Status and adapter type are set before any rebuild, because the operation lists are
        // built from the device's attributes.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
        controller->setAttribute(Core::AttributePair(adapterType, adapter->HbaAttrAdapterTypeValueVelaArray));
        root->AddDevice(controller);
        sasDrive = AddDrive(controller, "CISS:0000000000000041", 0);
        sataDrive = AddDrive(controller, "CISS:0000000000000241", 2);
        // The BMIC slots address drives by these device numbers.
        sataDrive->setAttribute(Core::AttributePair(deviceNumber, "2"));
        sasDrive->setAttribute(Core::AttributePair(deviceNumber, "0"));

        hba.reset(new Schema::HostBusAdapter(Address("\\\\.\\Scsi1:", "3", "")));
        hba->setAttribute(Core::AttributePair(adapterType, adapter->HbaAttrAdapterTypeValueCsmi));
        hba->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA));
        root->AddDevice(hba);
        char own[40];
        // The own id is made from the simulated hba0.d0's SAS address in 16 hex digits, so this
        // library drive reaches that simulated drive.
        std::snprintf(own, sizeof(own), "CSMI:0:%016llX",
                      static_cast<unsigned long long>(Storage().Description().Find("hba0.d0")->sasAddress));
        hbaDrive.reset(new Schema::NonVelaArrayPhysicalDrive(Address("\\\\.\\Scsi1:", "3", own), ""));
        hba->AddDevice(hbaDrive);
        // Operation lists are rebuilt only after the whole tree and its attributes are in place.
        for (const Core::DevicePtr& device : {controller, sasDrive, sataDrive, hba, hbaDrive}) {
            device->RebuildOperationLists();
        }
    }
    ~StorageApiKivoSlotsTest() override
    {
        adapter.reset();
        VelaComponent::LibraryContext::Withdraw();
        Core::resetProcessState();
        TestTree::resetTestClasses();
        sim::Machine::UseDefault();
    }

    static Core::DevicePtr AddDrive(const Core::DevicePtr& controller, const std::string& own, uint16_t index)
    {
        // The parent id is the controller's own id, so the drive is reached through the
        // controller.
        Core::DevicePtr drive(new Schema::PhysicalDrive(
            Address("\\\\.\\Scsi0:", "0", own, "CISS:0000000000000000"), index, 0));
        controller->AddDevice(drive);
        return drive;
    }
    static std::string Id(const Core::DevicePtr& device) { return device->getAttributeString(ATTR_NAME_UNIQUE_ID); }
    // Bytes of the last command the simulated device took; the device must have taken at least
    // one.
    static std::vector<uint8_t> LastCdb(const std::string& simId) { return Commands(simId).back().bytes; }

    platform::ScopedVirtualClock clock;
    VelaTest::CollectingSink log;
    VelaTest::CollectingSink setup;
    std::unique_ptr<StorageApiKivo> adapter;
    Core::DevicePtr controller;
    Core::DevicePtr sasDrive;
    Core::DevicePtr sataDrive;
    Core::DevicePtr hba;
    Core::DevicePtr hbaDrive;
};

TEST_F(StorageApiKivoSlotsTest, ScsiReadsTakeTheRouteOfTheDevice)
{
    struct Case {
        const char* name;
        Core::DevicePtr device;
        const char* simId;
        std::vector<uint8_t> cdb;
        const char* logLine;
    };
    // Both routes reach a drive of the same product; only the log wording differs: "command" on
    // the library route, "request" on the direct route.
    const Case cases[] = {
        {"library route", sasDrive, "ctrl0.d0", {0x12, 0, 0, 0, 0x5F, 0}, "Sending SCSI Inquiry command to device"},
        {"direct route", hbaDrive, "hba0.d0", {0x12, 0, 0, 0, 0x5F, 0}, "Sending SCSI Inquiry request to device"},
    };
    for (const Case& c : cases) {
        unsigned char data[128] = {};
        unsigned long long size = sizeof(data);
        log.text_.clear();
        EXPECT_TRUE(adapter->SCSI_Inquiry(Id(c.device), data, size)) << c.name << log.text_;
        // The slot asks for 95 bytes (0x5F in the CDB) whatever room the buffer has, and size
        // comes back as 95.
        EXPECT_EQ(size, 95u) << c.name;
        // Bytes 16 to 27 are the start of the standard INQUIRY product identification field.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 12), "TOVRIN600SAS") << c.name;
        EXPECT_EQ(LastCdb(c.simId), c.cdb) << c.name;
        EXPECT_NE(log.text_.find(c.logLine), std::string::npos) << c.name << log.text_;

        unsigned char page[64] = {};
        unsigned long long pageSize = sizeof(page);
        EXPECT_TRUE(adapter->SCSI_InquiryVPD(Id(c.device), 0x80, page, pageSize)) << c.name;
        EXPECT_EQ(page[1], 0x80) << c.name;
        // EVPD set in byte 1, page 0x80, and allocation length 0x40 taken from pageSize 64.
        EXPECT_EQ(LastCdb(c.simId), (std::vector<uint8_t>{0x12, 0x01, 0x80, 0x00, 0x40, 0x00})) << c.name;

        unsigned char mode[64] = {};
        unsigned long long modeSize = sizeof(mode);
        log.text_.clear();
        EXPECT_TRUE(adapter->SCSI_ModeSense(Id(c.device), 0x08, 0, mode, modeSize)) << c.name;
        EXPECT_NE(log.text_.find("SCSI Mode Sense, page 0x8 "), std::string::npos)
            << c.name << log.text_;
        // 0x5A is MODE SENSE(10).
        EXPECT_EQ(LastCdb(c.simId)[0], 0x5A) << c.name;
    }

    // A mode page the drive does not keep is a failed command.
    unsigned char mode[64] = {};
    unsigned long long modeSize = sizeof(mode);
    // The drive does not keep subpage 1 of page 8, so the command fails, and the log line names
    // the subpage.
    EXPECT_FALSE(adapter->SCSI_ModeSense(Id(sasDrive), 0x08, 0x01, mode, modeSize));
    EXPECT_NE(log.text_.find("SCSI Mode Sense, page 0x8 subpage 0x1"), std::string::npos);
}

TEST_F(StorageApiKivoSlotsTest, RefusalsHappenBeforeAnythingIsSent)
{
    const size_t before = Commands("ctrl0.d0").size();
    unsigned char small[64] = {};
    unsigned long long size = sizeof(small);
    // 64 bytes cannot hold the 95-byte INQUIRY, so it throws before sending; page 64 does not fit
    // the six-bit page code, so Mode Sense throws too.
    EXPECT_THROW(adapter->SCSI_Inquiry(Id(sasDrive), small, size), hal::SCSIRequestSupport::BufferOverRunException);
    EXPECT_THROW(adapter->SCSI_ModeSense(Id(sasDrive), 64, 0, small, size), hal::CDBInterface::InvalidCDBParametersException);
    // An unknown id returns false and leaves size at 64.
    EXPECT_FALSE(adapter->SCSI_Inquiry("no such device", small, size));
    EXPECT_EQ(size, sizeof(small)) << "an unknown device leaves the size";
    unsigned char flags = 0;
    // The write-buffer-modes query is skipped and reported failed; the count before and after
    // shows none of these calls reached ctrl0.d0.
    EXPECT_FALSE(adapter->SCSI_ReportSupportedWriteBufferModes(Id(sasDrive), flags));
    EXPECT_NE(log.text_.find("Report Supported Operation Codes for Write Buffer mode field skipped & failed\n"),
              std::string::npos);
    EXPECT_EQ(Commands("ctrl0.d0").size(), before);

    struct Case {
        const char* name;
        std::function<bool()> call;
        const char* message;
    };
    unsigned char block[1024] = {};
    unsigned long long half = 256;
    unsigned long long one = 512;
    // Each case breaks one size or buffer rule of an ATA slot and must return false with its
    // message, with no command reaching ctrl0.d2. For example, 256 bytes is half a 512-byte block,
    // and 600 is one block plus 88 bytes.
    const Case cases[] = {
        {"identify without buffer", [&] { return adapter->ATA_IdentifyDevice(Id(sataDrive), nullptr, one); },
         "buffer address of 0 is not supported\n"},
        {"identify of a short buffer", [&] { return adapter->ATA_IdentifyDevice(Id(sataDrive), block, half); },
         "size (256) must be 512\n"},
        {"log of a partial block", [&] { return adapter->ATA_ReadLogExt(Id(sataDrive), 0x30, 0, block, half); },
         "size (256) is not an integral number of 512-byte blocks\n"},
        {"smart log too small for its pages",
         [&] { return adapter->ATA_SMARTReadLog(Id(sataDrive), 0x06, 1, block, one); },
         "size (512) is not large enough for pages 0 to 1\n"},
        {"microcode of a partial block",
         [&] {
             CountingHeartbeat beat;
             return adapter->ATA_DownloadMicrocode(Id(sataDrive), block, 600, 3, false, beat);
         },
         "size (600) is not an integral number of 512-byte blocks\n"},
    };
    for (const Case& c : cases) {
        log.text_.clear();
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_NE(log.text_.find(c.message), std::string::npos) << c.name << log.text_;
    }
    EXPECT_EQ(Commands("ctrl0.d2").size(), 0u);
}

TEST_F(StorageApiKivoSlotsTest, AtaCommandsTravelAsAtaPassThrough)
{
    unsigned char identify[1024] = {};
    unsigned long long size = sizeof(identify);
    ASSERT_TRUE(adapter->ATA_IdentifyDevice(Id(sataDrive), identify, size)) << log.text_;
    // The slot asks for 512 bytes whatever the 1024-byte buffer could hold and returns that size.
    EXPECT_EQ(size, 512u);
    const std::vector<uint8_t> cdb = LastCdb("ctrl0.d2");
    ASSERT_EQ(cdb.size(), 16u);
    // 0x85 is ATA PASS-THROUGH(16); byte 14 carries the ATA command, here 0xEC, IDENTIFY DEVICE.
    EXPECT_EQ(cdb[0], 0x85);
    EXPECT_EQ(cdb[14], 0xEC);

    // A drive without the PACKET feature set aborts DEVICE RESET.
    log.text_.clear();
    EXPECT_FALSE(adapter->ATA_DeviceReset(Id(sataDrive)));
    // DEVICE RESET's command 0x08 sits in byte 14; the drive aborts it, so the slot fails although
    // the command was sent.
    EXPECT_EQ(LastCdb("ctrl0.d2"), (std::vector<uint8_t>{0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0}));
    EXPECT_NE(log.text_.find("Sending ATA Device Reset command"), std::string::npos) << log.text_;

    unsigned char logPage[512] = {};
    unsigned long long logSize = sizeof(logPage);
    // The result is not checked; only the CDB matters. 0x2F is READ LOG EXT, and page 0x0102 is
    // split into 0x02 in byte 10 and 0x01 in byte 9.
    adapter->ATA_ReadLogExt(Id(sataDrive), 0x04, 0x0102, logPage, logSize);
    const std::vector<uint8_t> readLog = LastCdb("ctrl0.d2");
    EXPECT_EQ(readLog[14], 0x2F);
    EXPECT_EQ(readLog[8], 0x04) << "log address in LBA bits 7:0";
    EXPECT_EQ(readLog[10], 0x02) << "page bits 7:0 in LBA bits 15:8";
    EXPECT_EQ(readLog[9], 0x01) << "page bits 15:8 in LBA bits 39:32";
}

TEST_F(StorageApiKivoSlotsTest, WriteBufferSegmentsBeatAndJudgeTheLastCommand)
{
    const std::vector<uint8_t> valid =
        sim::storage::BuildImage("TOVRIN600SAS", "7.00", std::vector<uint8_t>(40000, 0x5A));
    const std::vector<uint8_t> foreign =
        sim::storage::BuildImage("TOVRIN9999SAS", "7.00", std::vector<uint8_t>(40000, 0x5A));
    const uint32_t size = static_cast<uint32_t>(valid.size());
    // Sense the drive answers its last command with (from the second WRITE
    // BUFFER on; key 0: none).
    struct LastSense {
        uint8_t key;
        uint8_t asc;
    };
    struct Case {
        const char* name;
        bool validImage;
        unsigned char mode;
        bool immediate;
        LastSense last;
        bool result;
        std::vector<uint32_t> segmentLengths;
        int beats;
        bool activated; // a WRITE BUFFER mode 0Fh follows the segments
        bool ignored;   // the last command's failure is taken for the reset
    };
    // Modes 7 and 0Eh send a 32768-byte segment and then the rest; mode 5 sends the whole image in
    // one. Beats are 4 with two segments and 3 with one: one per segment plus two more.
    const Case cases[] = {
        {"mode 7 immediate, accepted", true, 0x07, true, {0, 0}, true, {32768, size - 32768}, 4, false, false},
        {"mode 7 immediate, image refused", false, 0x07, true, {0, 0}, false, {32768, size - 32768}, 4, false, false},
        {"mode 5 whole image", true, 0x05, false, {0, 0}, true, {size}, 3, false, false},
        {"mode 0Eh immediate, activated by mode 0Fh", true, 0x0E, true, {0, 0}, true, {32768, size - 32768}, 4, true,
         false},
        {"mode 7 immediate, unit attention on the last", true, 0x07, true, {0x06, 0x29}, true, {32768, size - 32768}, 4,
         false, true},
        {"mode 7 immediate, aborted command on the last", true, 0x07, true, {0x0B, 0x47}, true,
         {32768, size - 32768}, 4, false, true},
        {"mode 7 immediate, the last refused", true, 0x07, true, {0x05, 0x24}, false, {32768, size - 32768}, 4, false,
         false},
    };
    for (const Case& c : cases) {
        // UseDefault restores the machine, so this case's records and faults never carry over from
        // the previous case.
        sim::Machine::UseDefault();
        // The fault's start of 1 lets the first segment through and answers later ones with the
        // case's sense.
        if (c.last.key != 0) {
            sim::storage::Fault fault;
            fault.device = "ctrl0.d0";
            fault.scsi = 0x3B;
            fault.start = 1;
            fault.count = 0;
            fault.checkCondition = sim::storage::Sense{c.last.key, c.last.asc, 0};
            Storage().Faults().Add(fault);
        }
        const std::vector<uint8_t>& image = c.validImage ? valid : foreign;
        CountingHeartbeat beat;
        log.text_.clear();
        EXPECT_EQ(adapter->SCSI_WriteBuffer(Id(sasDrive), image.data(), image.size(), c.mode, 0, c.immediate, beat),
                  c.result)
            << c.name << log.text_;
        std::vector<uint32_t> lengths;
        std::vector<std::vector<uint8_t>> activations;
        bool inquiryAfter = false;
        // inquiryAfter tells whether an INQUIRY followed the last WRITE BUFFER: each WRITE BUFFER
        // clears it and each INQUIRY sets it.
        for (const auto& record : Commands("ctrl0.d0")) {
            if (record.bytes[0] == 0x3B && (record.bytes[1] & 0x1F) == 0x0F) {
                activations.push_back(record.bytes);
            } else if (record.bytes[0] == 0x3B) {
                lengths.push_back(record.length);
                inquiryAfter = false;
            } else if (record.bytes[0] == 0x12) {
                inquiryAfter = true;
            }
        }
        // The library command sends a refused segment once more by its own rule.
        ASSERT_GE(lengths.size(), c.segmentLengths.size()) << c.name;
        // Only as many segments as expected are compared, so resent ones at the end drop out.
        lengths.resize(c.segmentLengths.size());
        EXPECT_EQ(lengths, c.segmentLengths) << c.name;
        EXPECT_EQ(beat.beats, c.beats) << c.name;
        if (c.activated) {
            ASSERT_EQ(activations.size(), 1u) << c.name;
            EXPECT_EQ(activations[0], (std::vector<uint8_t>{0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0})) << c.name;
        } else {
            EXPECT_TRUE(activations.empty()) << c.name;
        }
        // A refused image or command is a real failure, never ignored as a
        // device reset; a reset must let the drive answer INQUIRY again.
        EXPECT_EQ(log.text_.find("Ignoring failure of last") != std::string::npos, c.ignored) << c.name;
        EXPECT_EQ(inquiryAfter, c.ignored) << c.name;
    }
}

TEST_F(StorageApiKivoSlotsTest, DownloadMicrocodeSendsBlockSegmentsAndBeats)
{
    // An image of whole 512-byte blocks: 64-block segments, the rest last.
    std::vector<uint8_t> image = sim::storage::BuildImage("TOVRIN480SATA", "7.00", std::vector<uint8_t>(40000, 0x3C));
    // The rebuild grows the payload by (512 - size % 512) % 512 bytes so the image is whole
    // blocks; an image 100 bytes past a block boundary gains 412. The assert confirms the result.
    image = sim::storage::BuildImage("TOVRIN480SATA", "7.00",
                                     std::vector<uint8_t>(40000 + (512 - image.size() % 512) % 512, 0x3C));
    ASSERT_EQ(image.size() % 512, 0u);
    const uint32_t blocks = static_cast<uint32_t>(image.size() / 512);
    CountingHeartbeat beat;
    EXPECT_TRUE(adapter->ATA_DownloadMicrocode(Id(sataDrive), image.data(), image.size(), 3, false, beat))
        << log.text_;
    // (block offset, block count): the count in feature-count and LBA 7:0,
    // the offset in LBA 23:8.
    std::vector<std::pair<uint32_t, uint32_t>> segments;
    for (const auto& record : Commands("ctrl0.d2")) {
        // DOWNLOAD MICROCODE (0x92) records in the 16-byte pass-through CDB: byte 4 holds the
        // mode, bytes 8 and 6 the block count, bytes 12 and 10 the block offset.
        if (record.bytes.size() == 16 && record.bytes[0] == 0x85 && record.bytes[14] == 0x92) {
            const std::vector<uint8_t>& c = record.bytes;
            EXPECT_EQ(c[4], 3) << "feature: the mode";
            segments.emplace_back((c[12] << 8) | c[10], (c[8] << 8) | c[6]);
        }
    }
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], std::make_pair(0u, 64u));
    // The second segment takes the blocks left after the first 64; a 40000-byte payload makes at
    // least 79 blocks.
    EXPECT_EQ(segments[1], std::make_pair(64u, blocks - 64));
    // Two segments give 4 beats: one per segment and two more.
    EXPECT_EQ(beat.beats, 1 + 2 + 1);
}

// A SATA drive behind a generic host bus adapter takes DOWNLOAD MICROCODE
// through the direct ATA pass-through. When it takes fewer blocks per
// command than a segment holds, it leaves DRQ set, and the image goes again
// from the start in one-block segments.
TEST_F(StorageApiKivoSlotsTest, DownloadMicrocodeLeftWithDrqSetGoesAgainInOneBlockSegments)
{
    nlohmann::json description = sim::Machine::DefaultDescription();
    // In the default description this drive is hba0.d1; download_drq_blocks of 1 makes it take a
    // single block per command.
    nlohmann::json& drive = description["storage"]["adapters"][1]["expanders"][0]["drives"][1];
    ASSERT_EQ(drive["id"], "hba0.d1");
    drive["download_drq_blocks"] = 1;
    // Use swaps in the edited description before the generic adapter and its disk are added.
    sim::Machine::Use(description);

    Core::DevicePtr generic(new Schema::HostBusAdapter(Address("\\\\.\\Scsi2:", "7", "")));
    generic->setAttribute(Core::AttributePair(adapter->TranslateAttributeName(adapter->HbaAttrAdapterType),
                                              adapter->HbaAttrAdapterTypeValueGeneric));
    // Its own node name keeps it apart from the CSMI adapter, which has none.
    generic->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NODE_NAME, "\\\\.\\Scsi2:"));
    adapter->FindLibraryDevice("")->AddDevice(generic);
    // The drive's own disk, reached without an own id: the direct route.
    Core::DevicePtr disk(new Schema::NonVelaArrayPhysicalDrive(Address("\\\\.\\PhysicalDrive3", "7", ""), ""));
    disk->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA));
    generic->AddDevice(disk);
    // The operation is enabled for the non-Vela drive type before the rebuilds, so the disk can
    // offer it.
    Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, OPERATION_SEND_ATA_COMMAND);
    generic->RebuildOperationLists();
    // A pass that runs nothing takes the drive's read operations (the ATA
    // send among them) on, as an inventory would.
    disk->Reset();
    disk->RebuildOperationLists();
    ASSERT_TRUE(disk->HasOperation(OPERATION_SEND_ATA_COMMAND));

    std::vector<uint8_t> image = sim::storage::BuildImage("TOVRIN480SATA", "ZVT9", std::vector<uint8_t>(1000, 0x3C));
    // 1000 payload bytes plus the header round up to 3 blocks, 1536 bytes.
    image.resize((image.size() + 511) / 512 * 512, 0);
    const uint32_t blocks = static_cast<uint32_t>(image.size() / 512);
    ASSERT_EQ(blocks, 3u);
    CountingHeartbeat beat;
    EXPECT_TRUE(adapter->ATA_DownloadMicrocode(Id(disk), image.data(), image.size(), 3, false, beat)) << log.text_;

    // (block offset, block count, data bytes, status) of every DOWNLOAD
    // MICROCODE the drive took, from the registers it returned: the count in
    // the count register, the offset in LBA 15:8 and 23:16.
    struct Segment {
        uint32_t offset;
        uint32_t count;
        uint32_t length;
        uint8_t status;
        bool operator==(const Segment&) const = default;
    };
    std::vector<Segment> segments;
    for (const auto& record : Commands("hba0.d1")) {
        ASSERT_EQ(record.kind, "ata");
        ASSERT_EQ(record.bytes.size(), 8u);
        const std::vector<uint8_t>& r = record.bytes;
        // Offset from register bytes 3 and 4, count from byte 1, then the data length and the
        // status the drive returned.
        segments.push_back({static_cast<uint32_t>(r[3] | r[4] << 8), r[1], record.length, record.status});
    }
    // The first pass sends all 3 blocks at once and gets 0x58 with DRQ; the slot then starts again
    // at block 0 with 512-byte, one-block segments, each answered 0x50.
    const std::vector<Segment> expected = {
        {0, 3, 1536, 0x58}, // the first pass's one segment: DRDY, DSC and DRQ
        {0, 1, 512, 0x50},
        {1, 1, 512, 0x50},
        {2, 1, 512, 0x50},
    };
    EXPECT_EQ(segments, expected) << log.text_;
    EXPECT_EQ(Storage().Find("hba0.d1")->FirmwareState().running, "ZVT9");
}

TEST_F(StorageApiKivoSlotsTest, BmicSlotsAddressTheControllerAndTheDriveNumber)
{
    unsigned char identify[1024] = {};
    ASSERT_TRUE(adapter->BMIC_IdentifyController(Id(controller), identify)) << log.text_;
    // The controller's firmware version, 6.60, is in bytes 5 to 8 of the identify data.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identify) + 5, 4), "6.60");
    EXPECT_TRUE(adapter->BMIC_IdentifyController(Id(controller), nullptr));

    sataDrive->setAttribute(
        Core::AttributePair(adapter->TranslateAttributeName(adapter->PhysicalDriveAttrDeviceNumber), "300"));
    unsigned char drive[3072] = {};
    // Drive number 300 is 0x12C: its low byte 0x2C goes to CDB byte 2 and its high byte 0x01 to
    // byte 9, with the command 0x15 in byte 6.
    adapter->BMIC_IdentifyPhysicalDrive(Id(sataDrive), drive);
    std::vector<uint8_t> cdb = LastCdb("ctrl0");
    EXPECT_EQ(cdb[6], 0x15);
    EXPECT_EQ(cdb[2], 0x2C) << "number bits 7:0 in the target's top byte";
    EXPECT_EQ(cdb[9], 0x01) << "number bits 15:8 in the second parameter";
    EXPECT_NE(log.text_.find("Identify Physical Drive (disk 300)"), std::string::npos);

    CountingHeartbeat beat;
    // 33468 bytes make two chunks of up to 32768. The first chunk fails and ends the write after
    // one 32768-byte command and a single beat.
    std::vector<unsigned char> image(32768 + 700, 0xA5);
    const size_t before = Commands("ctrl0").size();
    EXPECT_FALSE(adapter->BMIC_WriteDeferredUpdate(Id(sataDrive), image.data(), image.size(), beat));
    ASSERT_EQ(Commands("ctrl0").size(), before + 1) << "the failed first chunk ends the write";
    cdb = LastCdb("ctrl0");
    EXPECT_EQ(cdb[6], 0x36);
    EXPECT_EQ((std::vector<uint8_t>{cdb[2], cdb[3], cdb[4], cdb[5]}), (std::vector<uint8_t>{0x2C, 2, 1, 0}));
    EXPECT_EQ(Commands("ctrl0").back().length, 32768u);
    EXPECT_EQ(beat.beats, 1);
    // The log names the same disk, chunk 1 of 2 and size 0x8000, which is 32768.
    EXPECT_NE(log.text_.find("Write Deferred Update (disk 300, chunk 1 of 2, size 0x8000)"), std::string::npos);

    // copy and copySize start at non-zero values, so the test shows that a failed read sets them
    // to null and 0.
    unsigned char* copy = reinterpret_cast<unsigned char*>(1);
    unsigned long long copySize = 7;
    EXPECT_FALSE(adapter->BMIC_ReadDeferredUpdate(Id(sataDrive), &copy, copySize));
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(copySize, 0u);
    EXPECT_EQ(LastCdb("ctrl0")[5], 0x2C) << "the whole number as the target";

    // Missing number, null buffers and oversized images send nothing.
    sataDrive->setAttribute(
        Core::AttributePair(adapter->TranslateAttributeName(adapter->PhysicalDriveAttrDeviceNumber), ""));
    const size_t quiet = Commands("ctrl0").size();
    EXPECT_FALSE(adapter->BMIC_SetDeferredUpdateStatus(Id(sataDrive), 1));
    EXPECT_FALSE(adapter->BMIC_WriteDeferredUpdate(Id(sasDrive), nullptr, 512, beat));
    EXPECT_FALSE(adapter->BMIC_WriteDeferredUpdate(Id(sasDrive), image.data(), 0, beat));
    // 256 chunks of 32768 bytes, 8 MiB, is refused as oversized.
    EXPECT_FALSE(adapter->BMIC_WriteDeferredUpdate(Id(sasDrive), image.data(), 256ull * 32768, beat));
    unsigned long long statusSize = 16;
    EXPECT_FALSE(adapter->BMIC_SenseDeferredUpdateStatus(Id(sasDrive), nullptr, statusSize));
    EXPECT_FALSE(adapter->BMIC_ReadDeferredUpdate(Id(sasDrive), nullptr, statusSize));
    EXPECT_EQ(Commands("ctrl0").size(), quiet);
    for (const char* text : {"buffer == 0", "size <= 0", "buffer pointer == 0"}) {
        EXPECT_NE(log.text_.find(text), std::string::npos) << text;
    }
}

TEST_F(StorageApiKivoSlotsTest, BackgroundActivitySlotsPauseAndResumeTheController)
{
    const sim::storage::BackgroundActivity& activity = Storage().Find("ctrl0")->Activity();
    EXPECT_TRUE(adapter->BMIC_PauseBackgroundActivity(Id(controller))) << log.text_;
    EXPECT_TRUE(activity.paused.load());
    // The combined pause below also disables hot-plug events; the plain pause leaves them on.
    EXPECT_FALSE(activity.hotplugEventsDisabled.load()) << "the plain BMIC pause sends target 0";
    EXPECT_TRUE(adapter->BMIC_ResumeBackgroundActivity(Id(controller)));
    EXPECT_FALSE(activity.paused.load());

    log.text_.clear();
    EXPECT_TRUE(adapter->PauseBackgroundActivityAndHotplugEvents(Id(controller))) << log.text_;
    EXPECT_TRUE(activity.paused.load());
    EXPECT_TRUE(activity.hotplugEventsDisabled.load());
    EXPECT_NE(log.text_.find(": Sending" + Id(controller) + " Pausing Background Activity and Hotplug Events "),
              std::string::npos)
        << log.text_;
    EXPECT_TRUE(adapter->ResumeBackgroundActivityAndHotplugEvents(Id(controller)));
    EXPECT_FALSE(activity.paused.load());
    EXPECT_EQ(LastCdb("ctrl0")[5], 0) << "resume keeps hot-plug events";

    // A drive does not offer the operation; a rejected pause is a failure.
    EXPECT_FALSE(adapter->PauseBackgroundActivityAndHotplugEvents(Id(sasDrive)));
    EXPECT_NE(log.text_.find("does not support OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE"), std::string::npos);
    // A fault on BMIC command 0x98 answers check condition 05h/24h, so the pause is rejected and
    // the controller stays unpaused.
    sim::storage::Fault reject;
    reject.device = "ctrl0";
    reject.bmic = 0x98;
    reject.checkCondition = sim::storage::Sense{5, 0x24, 0};
    Storage().Faults().Add(reject);
    EXPECT_FALSE(adapter->PauseBackgroundActivityAndHotplugEvents(Id(controller)));
    EXPECT_FALSE(activity.paused.load());
    EXPECT_FALSE(adapter->BMIC_PauseBackgroundActivity("no such device"));
}

// The deferred-update slots end to end: an image the simulated controller
// takes, marked pending, read back in the status record and as the image,
// applied to the drive by the reboot; and a cancelled one.
TEST_F(StorageApiKivoSlotsTest, DeferredUpdateSlotsQueueAnImageForTheNextReboot)
{
    // build takes the drive itself; its model and revision are set first, and ZVS4 later shows in
    // the status record.
    sasDrive->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_MODEL, "VELA    TOVRIN600SAS"));
    sasDrive->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "ZVS4"));
    const std::vector<uint8_t> firmware =
        sim::storage::BuildImage("TOVRIN600SAS", "ZVS5", std::vector<uint8_t>(40000, 0x3C));
    Operations::PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra image;
    // The image is built in chunks of 32768; a bufferSize over 32768 means two chunks, hence 1 + 2
    // beats.
    ASSERT_TRUE(image.build(sasDrive, firmware.data(), static_cast<uint32_t>(firmware.size()), 7, false, 32768));
    ASSERT_GT(image.bufferSize(), 32768u);

    CountingHeartbeat beat;
    ASSERT_TRUE(adapter->BMIC_WriteDeferredUpdate(Id(sasDrive), image.buffer(), image.bufferSize(), beat)) << log.text_;
    EXPECT_EQ(beat.beats, 1 + 2) << "one beat before and one per chunk";
    // Status 2 marks the written image pending; the simulated drive then reports a deferred
    // firmware.
    ASSERT_TRUE(adapter->BMIC_SetDeferredUpdateStatus(Id(sasDrive), 2)) << log.text_;
    ASSERT_TRUE(Storage().Find("ctrl0.d0")->FirmwareState().deferred);

    unsigned char record[156] = {};
    unsigned long long size = sizeof(record);
    ASSERT_TRUE(adapter->BMIC_SenseDeferredUpdateStatus(Id(sasDrive), record, size));
    EXPECT_EQ(size, 156u);
    EXPECT_EQ(record[8], 2) << "pending";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record) + 88, 4), "ZVS4");
    // The record is the image's status and request blocks, the status now 2.
    std::vector<uint8_t> expected(image.buffer() + 48, image.buffer() + 204);
    expected[8] = 2;
    EXPECT_EQ(std::vector<uint8_t>(record, record + 156), expected);

    unsigned char* copy = nullptr;
    unsigned long long copySize = 0;
    // The controller returns the first 32768 bytes in a buffer made with new[], which the caller
    // frees with delete[].
    ASSERT_TRUE(adapter->BMIC_ReadDeferredUpdate(Id(sasDrive), &copy, copySize));
    ASSERT_EQ(copySize, 32768u);
    // From byte 92 on, the copy matches the image; its bytes 48 to 91 hold the status block as the
    // controller keeps it, equal to the record's first 44 bytes.
    EXPECT_TRUE(std::equal(image.buffer() + 92, image.buffer() + 32768, copy + 92)) << "the first 32 KiB of the image";
    EXPECT_TRUE(std::equal(record, record + 44, copy + 48)) << "its status block as the controller keeps it";
    delete[] copy;

    // The reboot applies the pending image: the drive runs ZVS5 and the status goes to 0.
    Storage().Reboot();
    EXPECT_EQ(Storage().Find("ctrl0.d0")->FirmwareState().running, "ZVS5");
    ASSERT_TRUE(adapter->BMIC_SenseDeferredUpdateStatus(Id(sasDrive), record, size));
    EXPECT_EQ(record[8], 0) << "applied";

    // Queued again, then cancelled: the drive keeps its firmware.
    ASSERT_TRUE(adapter->BMIC_WriteDeferredUpdate(Id(sasDrive), image.buffer(), image.bufferSize(), beat));
    ASSERT_TRUE(adapter->BMIC_SetDeferredUpdateStatus(Id(sasDrive), 2));
    // Status 8 cancels the pending image, and the drive no longer reports a deferred firmware.
    ASSERT_TRUE(adapter->BMIC_SetDeferredUpdateStatus(Id(sasDrive), 8));
    EXPECT_FALSE(Storage().Find("ctrl0.d0")->FirmwareState().deferred);
    ASSERT_TRUE(adapter->BMIC_SenseDeferredUpdateStatus(Id(sasDrive), record, size));
    EXPECT_EQ(record[8], 8);
    // Pending without an image is out of order.
    EXPECT_FALSE(adapter->BMIC_SetDeferredUpdateStatus(Id(sasDrive), 2));
}

} // namespace
