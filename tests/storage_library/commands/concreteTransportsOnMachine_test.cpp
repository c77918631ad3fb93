// SCSI commands of the family through the concrete transport and the senders
// to a drive of the simulated machine, with and without the read cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/commands/scsiPageCommands.h"
#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

namespace {

class ConcreteTransportsOnMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from the default simulated machine with the read cache off. TearDown
        // does the same, so a test that turned the cache on does not affect later tests.
        sim::Machine::UseDefault();
        Core::SysMod::SetReadCacheOn(false);
    }
    void TearDown() override
    {
        Core::SysMod::SetReadCacheOn(false);
        sim::Machine::UseDefault();
    }

    // The SAS drive behind the host bus adapter, reached by SCSI pass-through.
    static std::string DriveAddress()
    {
        // Value-initialized, so any field not set below stays empty in the formatted address.
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\PHYSICALDRIVE2";
        fields[Core::SysMod::TA_INSTANCE_ID] = "PCI\\HBA0";
        fields[Core::SysMod::TA_PROTOCOL] = "5";
        fields[Core::SysMod::TA_OWN_ID] = "SCSI:0:0:0";
        fields[Core::SysMod::TA_DEVICE_TYPE] = "PHYSICAL_DRIVE";
        return Core::SysMod::FormatTransportAddress(fields);
    }

    // Counts the commands the simulated drive has received, which shows whether a command reached
    // the drive or was answered without it.
    static size_t DriveCommands() { return sim::Machine::Current().Storage().Find("hba0.d0")->Commands().size(); }

    platform::ScopedVirtualClock clock_;
};

TEST_F(ConcreteTransportsOnMachine, InquiryAndCapacityComeFromTheDrive)
{
    ConcreteSCSIDevice drive(DriveAddress());
    unsigned char inquiry[ReportStandardInquiry::LENGTH] = {};
    ReportStandardInquiry standard(inquiry);
    ASSERT_TRUE(standard.execute(drive)) << standard.getLowLevelStatus();
    // Standard inquiry data holds the vendor in bytes 8–15 and the product from byte 16. Only the
    // first 9 product bytes are compared.
    EXPECT_EQ(0, std::memcmp(inquiry + 8, "ZV      ", 8));
    EXPECT_EQ(0, std::memcmp(inquiry + 16, "TOVRIN600SAS", 9));

    unsigned char capacity[SCSIReadCapacity16::LENGTH] = {};
    SCSIReadCapacity16 readCapacity(0, capacity);
    ASSERT_TRUE(readCapacity.execute(drive));
    uint32_t blockLength = 0;
    std::memcpy(&blockLength, capacity + 8, 4);
    EXPECT_EQ(512u, blockLength);
}

TEST_F(ConcreteTransportsOnMachine, TheReadCacheSparesTheDriveItsRepeats)
{
    const std::string address = DriveAddress();
    Core::SysMod::SetReadCacheOn(true);
    Core::SysMod::SetReadCacheDefault(true);
    // The cache is switched on and given state for this address before the device is built.
    Core::SysMod::CreateReadCacheState(address);
    ConcreteSCSIDevice drive(address);
    unsigned char inquiry[ReportStandardInquiry::LENGTH] = {};
    const size_t before = DriveCommands();
    ReportStandardInquiry first(inquiry);
    ASSERT_TRUE(first.execute(drive));
    ReportStandardInquiry second(inquiry);
    ASSERT_TRUE(second.execute(drive));
    // Two inquiries add only one drive command, because the second is answered from the cache.
    EXPECT_EQ(before + 1, DriveCommands());
    // The cached answer still fills the caller's buffer.
    EXPECT_EQ(0, std::memcmp(inquiry + 16, "TOVRIN600SAS", 9));
}

TEST_F(ConcreteTransportsOnMachine, ADriveRefusesAnImageThatIsNotItsFirmware)
{
    ConcreteSCSIDevice drive(DriveAddress());
    const std::string image(4096, 'x');
    FlashPhysicalDriveFirmware flash(5, reinterpret_cast<const unsigned char*>(image.data()),
                                     static_cast<uint32_t>(image.size()), static_cast<uint32_t>(image.size()), 0);
    // The drive answers CHECK CONDITION with sense key 5 and ASC 0x26, so execute returns false.
    EXPECT_FALSE(flash.execute(drive));
    EXPECT_EQ(2u, flash.getScsiStatus());
    EXPECT_EQ(5, flash.senseKey());
    EXPECT_EQ(0x26, flash.asc());
}

TEST_F(ConcreteTransportsOnMachine, ModeAndLogPagesComeFromTheDrive)
{
    ConcreteSCSIDevice drive(DriveAddress());
    unsigned char mode[64] = {};
    SCSIModeSense caching(mode, sizeof(mode), 0x08, 0x00);
    ASSERT_TRUE(caching.execute(drive)) << caching.getLowLevelStatus();
    // After the 8-byte header, byte 8 holds the page code in its low six bits and byte 9 the page
    // length.
    EXPECT_EQ(0x08, mode[8] & 0x3F);
    EXPECT_EQ(0x12, mode[9]);

    unsigned char supported[32] = {};
    ReadSupportedLogPages list(supported);
    ASSERT_TRUE(list.execute(drive));
    for (const unsigned code : {0x00u, 0x11u, 0x15u, 0x2Fu, 0x36u}) {
        // The result is read as a bitmap with bit code%8 of byte code/8. Example: 0x15 is bit 5 of
        // byte 2, and 0x2F is bit 7 of byte 5.
        EXPECT_NE(0, supported[code / 8] & (1u << (code % 8))) << code;
    }
    // 0x0D (bit 5 of byte 1) must be absent.
    EXPECT_EQ(0, supported[0x0D / 8] & (1u << (0x0D % 8)));

    unsigned char scan[ReadPDLogPage::LENGTH] = {};
    ReadPDLogPage background(scan);
    ASSERT_TRUE(background.execute(drive));
    EXPECT_EQ(0x15, scan[0]);
    uint16_t scans = 0;
    // The two bytes at offset 14 are copied in host order and compared with 12.
    std::memcpy(&scans, scan + 14, 2);
    EXPECT_EQ(12u, scans);

    unsigned char exceptions[ReadWLLSmartPageParam4::LENGTH] = {};
    ReadWLLSmartPageParam4 fromFour(exceptions);
    ASSERT_TRUE(fromFour.execute(drive));
    EXPECT_EQ(0x2F, exceptions[0]);
    // Byte 5 is the low byte of the first parameter code, which follows the 4-byte page header, so
    // the page starts at parameter 4.
    EXPECT_EQ(0x04, exceptions[5]);
}

TEST_F(ConcreteTransportsOnMachine, TheDriveReportsTheCommandsItAnswers)
{
    ConcreteSCSIDevice drive(DriveAddress());
    unsigned char all[1024] = {};
    SCSIReportSupportedOpCodes every(all, sizeof(all), 0, 0, 0);
    ASSERT_TRUE(every.execute(drive)) << every.getLowLevelStatus();
    // The first four bytes hold the big-endian length of the descriptors that follow.
    const uint32_t length = (uint32_t{all[0]} << 24) | (uint32_t{all[1]} << 16) | (uint32_t{all[2]} << 8) | all[3];
    // Each descriptor here is 8 bytes, so the length must be a multiple of 8 and fit in the buffer
    // with its header.
    ASSERT_EQ(0u, length % 8);
    ASSERT_LE(length + 4, sizeof(all));
    bool writeBuffer = false;
    bool capacity16 = false;
    for (uint32_t at = 4; at < length + 4; at += 8) {
        writeBuffer |= all[at] == 0x3B && all[at + 7] == 10;
        // Descriptor byte 0 is the opcode, bytes 2–3 the service action, bit 0 of byte 5 marks the
        // service action as valid, and byte 7 holds the low byte of the CDB length. Example: 0x9E
        // with action 0x10 and a 16-byte CDB.
        capacity16 |= all[at] == 0x9E && all[at + 3] == 0x10 && (all[at + 5] & 0x01) != 0 && all[at + 7] == 16;
    }
    EXPECT_TRUE(writeBuffer);
    EXPECT_TRUE(capacity16);

    struct Case {
        uint8_t opcode;
        uint16_t serviceAction;
        uint8_t options;
        unsigned char support;
    };
    // Option 1 asks by opcode and option 2 by opcode and service action. In the low three bits of
    // byte 1, 3 means supported and 1 means not supported.
    for (const Case& c : {Case{0x3B, 0, 1, 0x03}, Case{0x9E, 0x10, 2, 0x03}, Case{0x9E, 0x11, 2, 0x01},
                          Case{0x48, 0, 1, 0x01}}) {
        unsigned char one[64] = {};
        SCSIReportSupportedOpCodes single(one, sizeof(one), c.opcode, c.serviceAction, c.options);
        ASSERT_TRUE(single.execute(drive)) << std::hex << int(c.opcode);
        EXPECT_EQ(c.support, one[1] & 0x07) << std::hex << int(c.opcode);
        if (c.support == 0x03) {
            // When the command is supported, the CDB usage data starts at byte 4 with the opcode
            // itself.
            EXPECT_EQ(c.opcode, one[4]);
        }
    }
    // A service action asked for a command without one is refused.
    unsigned char refused[64] = {};
    // Option 2 asks for a service action of opcode 0x3B, which has none, so the drive reports
    // invalid field in CDB (ASC 0x24).
    SCSIReportSupportedOpCodes wrong(refused, sizeof(refused), 0x3B, 0, 2);
    EXPECT_FALSE(wrong.execute(drive));
    EXPECT_EQ(0x24, wrong.asc());
}

} // namespace
