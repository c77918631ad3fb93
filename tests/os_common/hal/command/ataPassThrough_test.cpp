/*
 * Checks the 16-byte ATA pass-through CDB builders byte by byte: the plain builder with its fixed
 * reset and identify forms, the SMART and extended log-read builders, and the segmented
 * download-microcode builder. RefusalDetail runs a call and yields its refusal text, which each
 * row compares with its expected detail. CdbOf yields the CDB bytes for comparison. Several tests
 * also check that a refused call leaves the builder's earlier CDB and the caller's counters as
 * they were.
 */
#include "os_common/hal/command/ataPassThrough.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/os_common/hal/command/cdbTestSupport.h"

namespace {

using cdbtest::ACCEPTED;
using cdbtest::CdbOf;
using cdbtest::RefusalDetail;
using Bytes = std::vector<uint8_t>;

// A fresh builder holds this CDB: opcode 85h, byte 1 set to 06h, command 08h and no data. Every
// refused build leaves it in place.
const Bytes DEVICE_RESET = {0x85, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0};

TEST(ATAPassThrough16Test, FixedKinds)
{
    const hal::ATAPassThrough16 fresh;
    EXPECT_EQ(DEVICE_RESET, CdbOf(fresh));
    EXPECT_EQ(16u, fresh.GetCdbLength());
    EXPECT_EQ(0x85, fresh.GetOpcode());
    EXPECT_EQ(0u, fresh.GetDataLength());

    const hal::ATADeviceReset reset;
    EXPECT_EQ(DEVICE_RESET, CdbOf(reset));

    const hal::ATAIdentifyDevice identify;
    // Byte 1 holds the protocol shifted left once, here 4 giving 08h. Byte 2 is 0Eh: T_DIR 08h,
    // plus BYTE_BLOCK 04h, plus a transfer length of 2, meaning "in COUNT". COUNT 1 means one
    // 512-byte block.
    EXPECT_EQ((Bytes{0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}), CdbOf(identify));
    EXPECT_EQ(512u, identify.GetDataLength());
    EXPECT_EQ(0u, identify.GetDataOffset());
}

// One BuildCase row. When byteBlock is set, byteCount is checked as whole 512-byte blocks against
// count. When it is clear, byteCount is a plain byte count and must be at least count.
struct BuildCase {
    uint16_t feature;
    uint16_t count;
    uint64_t lba;
    uint8_t command;
    bool extend;
    uint8_t protocol;
    bool byteBlock;
    uint32_t byteCount;
    Bytes cdb;
    const char* detail;
};

TEST(ATAPassThrough16Test, BuildCdb)
{
    // Byte 1 is the protocol shifted left plus 1 for a 48-bit command, so protocol 10 gives 15h.
    // In the 48-bit row, LBA 112233445566h fills bytes 7 to 12 as 33 66 22 55 11 44: each high
    // byte sits just before its low byte. In the 28-bit row, 0ABCDEF1h gives F1, DE and BC in the
    // even bytes and 0Ah in DEVICE.
    const BuildCase cases[] = {
        // 48-bit: the high bytes go into the odd bytes.
        {0xA1B2, 0x0102, 0x112233445566ull, 0x25, true, 10, true, 0x102 * 512,
         {0x85, 0x15, 0x0E, 0xA1, 0xB2, 0x01, 0x02, 0x33, 0x66, 0x22, 0x55, 0x11, 0x44, 0x00, 0x25, 0x00}, ACCEPTED},
        // UDMA data-out: no T_DIR; byte counts without byte-block.
        {0, 4, 0, 0x35, true, 11, false, 4, {0x85, 0x17, 0x02, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x35, 0}, ACCEPTED},
        // 28-bit: LBA bits 27-24 in the DEVICE field.
        {0, 1, 0x0ABCDEF1, 0xC8, false, 10, true, 512,
         {0x85, 0x14, 0x0E, 0, 0, 0, 1, 0, 0xF1, 0, 0xDE, 0, 0xBC, 0x0A, 0xC8, 0}, ACCEPTED},
        {0, 0, 0, 0x08, false, 3, true, 0, {0x85, 0x06, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0}, ACCEPTED},
        {0, 0, 0, 0x08, false, 6, false, 0, {}, "Unrecognized eProtocol value"},
        {0, 0, 0, 0x08, false, 0, false, 0, {}, "Unrecognized eProtocol value"},
        {0, 1, 0, 0x08, false, 3, false, 512, {}, "Non-zero byte count with protocol that does not transfer data"},
        {0, 0, 0, 0xEC, false, 4, false, 0, {}, "Zero byte count with protocol that transfers data"},
        {0, 1, 0x1000000000000ull, 0x25, true, 4, false, 512, {}, "LBA value out of range for a 48b ATA command"},
        {0x100, 1, 0, 0xEC, false, 4, false, 512, {}, "Feature value out of range for a 28b ATA command"},
        {0, 0x100, 0, 0xEC, false, 4, false, 0x20000, {}, "Count value out of range for a 28b ATA command"},
        {0, 1, 0x10000000, 0xEC, false, 4, false, 512, {}, "LBA value out of range for a 28b ATA command"},
        {0, 1, 0, 0xEC, false, 4, true, 513,
         {}, "Block-oriented command byte count not an integral number of 512-byte blocks"},
        {0, 2, 0, 0xEC, false, 4, true, 512,
         {}, "Block-oriented command byte count less than value calculated from block count"},
        {0, 8, 0, 0xEC, false, 4, false, 4, {}, "Byte count parameter must be greater than or equal to count parameter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << int(c.command) << " protocol " << int(c.protocol)
                                          << " byte count " << c.byteCount);
        // A new builder per row, so a refusal is compared against the constructor's CDB and not an
        // earlier row's.
        hal::ATAPassThrough16 builder;
        EXPECT_EQ(c.detail, RefusalDetail([&] {
                      builder.BuildCdb(c.feature, c.count, c.lba, c.command, c.extend, c.protocol, c.byteBlock,
                                       c.byteCount);
                  }));
        // A refusal leaves the DEVICE RESET of the constructor.
        EXPECT_EQ(c.cdb.empty() ? DEVICE_RESET : c.cdb, CdbOf(builder));
    }
}

// One log-read row: the log address, page and block count passed to the constructor, and the CDB
// or refusal text expected.
struct LogCase {
    uint32_t logAddress;
    uint32_t page;
    uint32_t blocks;
    Bytes cdb;
    const char* detail;
};

// Builds each case's log read: its CDB and data length, or its refusal.
template <typename Builder, std::size_t N>
void CheckLogCases(const LogCase (&cases)[N])
{
    // The builder is constructed inside the lambda. A refusing constructor therefore leaves cdb
    // empty and dataLength at 0, which matches the empty expected CDB. An accepted read transfers
    // blocks*512 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "log " << c.logAddress << " page " << c.page << " blocks " << c.blocks);
        Bytes cdb;
        uint64_t dataLength = 0;
        EXPECT_EQ(c.detail, RefusalDetail([&] {
                      const Builder builder(c.logAddress, c.page, c.blocks);
                      cdb = CdbOf(builder);
                      dataLength = builder.GetDataLength();
                  }));
        EXPECT_EQ(c.cdb, cdb);
        EXPECT_EQ(c.cdb.empty() ? 0u : c.blocks * 512u, dataLength);
    }
}

TEST(ATASMARTReadLogTest, BuildsOrRefuses)
{
    // A SMART log read puts D5h in FEATURE, the block count in COUNT and the log address in LBA
    // low. LBA mid and high are fixed at 4Fh and C2h, and the command is B0h. The page must be
    // below the block count, so page 254 with 255 blocks is accepted and page 1 with 1 block is
    // refused.
    const LogCase cases[] = {
        {0xE0, 0, 1, {0x85, 0x08, 0x0E, 0x00, 0xD5, 0x00, 0x01, 0x00, 0xE0, 0x00, 0x4F, 0x00, 0xC2, 0x00, 0xB0, 0x00},
         ACCEPTED},
        {0x00, 254, 255, {0x85, 0x08, 0x0E, 0x00, 0xD5, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0x00, 0xB0, 0x00},
         ACCEPTED},
        {0x100, 0, 1, {}, "Bad logAddress value (0x100) - must fit into 8 bits"},
        {0xE0, 0, 0, {}, "Block count must be non-0"},
        {0xE0, 0, 0x1AB, {}, "Bad block count value (0x1ab) - must fit into 8 bits"},
        {0xE0, 1, 1, {}, "Page number exceeds 0-based block count"},
    };
    CheckLogCases<hal::ATASMARTReadLog>(cases);
}

TEST(ATAReadLogExtTest, BuildsOrRefuses)
{
    // Byte 1 is 09h: protocol 4 with the 48-bit bit set. The log address goes to LBA low. The page
    // is split across LBA mid, so 102h puts 01h in byte 9 and 02h in byte 10. The block count is
    // still limited to 8 bits.
    const LogCase cases[] = {
        {0x30, 0x102, 2, {0x85, 0x09, 0x0E, 0x00, 0x00, 0x00, 0x02, 0x00, 0x30, 0x01, 0x02, 0x00, 0x00, 0x00, 0x2F, 0x00},
         ACCEPTED},
        {0xFF, 0xFFFF, 255, {0x85, 0x09, 0x0E, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x2F, 0x00},
         ACCEPTED},
        {0x100, 0, 1, {}, "Bad logAddress value (0x100) - must fit into 8 bits"},
        {0x30, 0x10000, 1, {}, "Bad pageNum value (0x10000) - must fit into 16 bits"},
        {0x30, 0, 0, {}, "Block count must be non-0"},
        {0x30, 0, 256, {}, "Bad block count value (0x100) - must fit into 8 bits"},
    };
    CheckLogCases<hal::ATAReadLogExt>(cases);
}

// One NextSegment call as recorded: the block offset before the call, the byte length returned and
// the CDB built. The defaulted equality lets whole lists be compared.
struct MicrocodeSegment {
    uint32_t blockOffset;
    uint32_t bytes;
    Bytes cdb;
    bool operator==(const MicrocodeSegment&) const = default;
};

// Prints a segment for failure messages, with the CDB in hex. Decimal is restored after each byte
// so the next number prints normally.
std::ostream& operator<<(std::ostream& out, const MicrocodeSegment& s)
{
    out << "{offset " << s.blockOffset << ", bytes " << s.bytes << ", cdb";
    for (uint8_t b : s.cdb) {
        out << ' ' << std::hex << int(b) << std::dec;
    }
    return out << "}";
}

// NextSegment advances offset and lowers remaining in place. The do-while records one segment even
// for zero blocks, as activation needs. The cap of 1000 ends a loop whose remaining never reaches
// zero.
std::vector<MicrocodeSegment> Download(hal::ATADownloadMicrocode& builder, uint32_t mode, uint32_t blocks)
{
    std::vector<MicrocodeSegment> segments;
    uint32_t offset = 0;
    uint32_t remaining = blocks;
    do {
        const uint32_t before = offset;
        const uint32_t bytes = builder.NextSegment(mode, offset, remaining);
        segments.push_back({before, bytes, CdbOf(builder)});
        EXPECT_EQ(bytes, builder.GetDataLength());
        EXPECT_EQ(before * 512ull, builder.GetDataOffset());
    } while (remaining != 0 && segments.size() < 1000);
    return segments;
}

// Fills the bytes a download CDB varies: the protocol byte, byte 2, the mode in FEATURE low, COUNT
// low and LBA low, mid and high. The command is 92h.
Bytes MicrocodeCdb(uint8_t protocolByte, uint8_t transfer, uint8_t mode, uint8_t count, uint8_t lbaLow,
                   uint8_t lbaMid, uint8_t lbaHigh)
{
    return {0x85, protocolByte, transfer, 0, mode, 0, count, 0, lbaLow, 0, lbaMid, 0, lbaHigh, 0, 0x92, 0};
}

// Data segments use byte 1 = 0Ah and byte 2 = 06h: BYTE_BLOCK and "length in COUNT", with no
// T_DIR. The block count's low byte goes to COUNT and its high byte to LBA low. The offset's low
// byte goes to LBA mid and its high byte to LBA high. So 36 blocks at offset 64 give COUNT 24h and
// LBA mid 40h.
TEST(ATADownloadMicrocodeTest, SegmentsOfADownload)
{
    hal::ATADownloadMicrocode builder;
    EXPECT_EQ(64u, builder.GetDefaultSegmentSize());
    // 100 blocks in mode 0Eh: 64 blocks at 0, then 36 at 64.
    EXPECT_EQ((std::vector<MicrocodeSegment>{{0, 64 * 512, MicrocodeCdb(0x0A, 0x06, 0x0E, 0x40, 0, 0x00, 0)},
                                             {64, 36 * 512, MicrocodeCdb(0x0A, 0x06, 0x0E, 0x24, 0, 0x40, 0)}}),
              Download(builder, 0x0E, 100));
    // Activation without data.
    EXPECT_EQ((std::vector<MicrocodeSegment>{{0, 0, MicrocodeCdb(0x06, 0x04, 0x0F, 0, 0, 0, 0)}}),
              Download(builder, 0x0F, 0));
    // Mode 07h sends the whole image at once; the count's high byte goes to LBA low.
    EXPECT_EQ((std::vector<MicrocodeSegment>{{0, 0x1234 * 512, MicrocodeCdb(0x0A, 0x06, 0x07, 0x34, 0x12, 0, 0)}}),
              Download(builder, 0x07, 0x1234));
    // Offsets beyond 255 blocks reach LBA high.
    builder.SetDefaultSegmentSize(0x200);
    // With 200h blocks per segment, the second segment starts at offset 200h. Its CDB therefore
    // has COUNT 00h, LBA low 02h, LBA mid 00h and LBA high 02h.
    const auto segments = Download(builder, 0x03, 0x400);
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(MicrocodeCdb(0x0A, 0x06, 0x03, 0x00, 0x02, 0x00, 0x02), segments[1].cdb);
}

TEST(ATADownloadMicrocodeTest, SegmentSizeSetting)
{
    hal::ATADownloadMicrocode builder;
    // A refused size keeps the previous one, so the default of 64 still holds.
    EXPECT_EQ("Default segment size in blocks must be non-zero", RefusalDetail([&] { builder.SetDefaultSegmentSize(0); }));
    EXPECT_EQ("Default segment size in blocks must fit into 16 bits",
              RefusalDetail([&] { builder.SetDefaultSegmentSize(0x10000); }));
    EXPECT_EQ(64u, builder.GetDefaultSegmentSize());
    builder.SetDefaultSegmentSize(1);
    EXPECT_EQ(1u, builder.GetDefaultSegmentSize());
}

struct MicrocodeValidateCase {
    uint32_t mode;
    uint32_t offset;
    uint32_t count;
    const char* detail;
};

TEST(ATADownloadMicrocodeTest, ValidateParameters)
{
    // Mode 07h needs offset zero and a count from 1 to FFFFh. Modes 03h and 0Eh take a 16-bit
    // offset and a non-zero 16-bit count. Mode 0Fh needs both to be zero. Any other mode is
    // refused, and 103h is not taken as 03h.
    const MicrocodeValidateCase cases[] = {
        {0x07, 0, 1, ACCEPTED},
        {0x07, 1, 1, "Block offset for mode 0x7 must be zero"},
        {0x07, 0, 0, "Block count for mode 0x7 must be non-zero"},
        {0x07, 0, 0x10000, "Block count for mode 0x7 must fit into 16 bits"},
        {0x03, 0xFFFF, 0xFFFF, ACCEPTED},
        {0x03, 0, 0, "Block count for mode 0x3 must be non-zero"},
        {0x0E, 0x10000, 1, "Block offset for mode 0xe must fit into 16 bits"},
        {0x0E, 0, 0x10000, "Block count for mode 0xe must fit into 16 bits"},
        {0x0F, 0, 0, ACCEPTED},
        {0x0F, 1, 0, "Block offset for mode 0xf must be zero"},
        {0x0F, 0, 1, "Block count for mode 0xf must be zero"},
        {0x04, 0, 1, "Unsupported DownloadMicrocode mode 0x4"},
        {0x103, 0, 1, "Unsupported DownloadMicrocode mode 0x103"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " offset " << c.offset << " count " << c.count);
        EXPECT_EQ(c.detail, RefusalDetail([&] { hal::ATADownloadMicrocode::ValidateParameters(c.mode, c.offset, c.count); }));
    }
}

TEST(ATADownloadMicrocodeTest, RefusedSegmentChangesNothing)
{
    hal::ATADownloadMicrocode builder;
    uint32_t offset = 0;
    uint32_t remaining = 100;
    // A first segment of 64 blocks, so the later checks have a non-default CDB and data length to
    // compare against.
    builder.NextSegment(0x0E, offset, remaining);
    const Bytes before = CdbOf(builder);
    uint32_t badOffset = 1;
    uint32_t badRemaining = 10;
    EXPECT_EQ("Block offset for mode 0x7 must be zero",
              RefusalDetail([&] { builder.NextSegment(0x07, badOffset, badRemaining); }));
    EXPECT_EQ(before, CdbOf(builder));
    EXPECT_EQ(1u, badOffset);
    EXPECT_EQ(10u, badRemaining);
    EXPECT_EQ(64u * 512, builder.GetDataLength());
}

} // namespace
