/*
 * Tests the WRITE BUFFER and READ BUFFER builders. The tests cover how repeated NextSegment calls
 * cut a transfer into commands and the exact 10-byte CDB each call leaves. They also cover the
 * refusal texts of the static ValidateParameters checks and of the segment-size checks made at
 * construction. The helpers run a transfer in a loop, passing offset and remaining by reference
 * through each call and checking each CDB as they go. Refusals are seen through RefusalDetail.
 * Other tests confirm that a refused call leaves both the builder and the caller's counters
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os_common/hal/command/scsiCdbBuilders.h"
#include "tests/os_common/hal/command/cdbTestSupport.h"

namespace {

using cdbtest::ACCEPTED;
using cdbtest::CdbOf;
using cdbtest::RefusalDetail;
using Bytes = std::vector<uint8_t>;

// Holds one command's start offset and length. The defaulted == lets whole vectors of segments be
// compared.
struct Segment {
    uint64_t offset;
    uint64_t length;
    bool operator==(const Segment&) const = default;
};

// Lets gtest print a Segment in failure messages as {offset, length}.
std::ostream& operator<<(std::ostream& out, const Segment& s)
{
    return out << "{" << s.offset << ", " << s.length << "}";
}

// Runs a whole transfer the way the adapter does: one command per call
// until nothing remains. Checks each CDB against the segment it carries.
std::vector<Segment> WriteSegments(hal::WriteBuffer& builder, uint32_t mode, uint64_t size, uint32_t modeSpecific)
{
    std::vector<Segment> segments;
    uint64_t offset = 0;
    uint64_t remaining = size;
    // A do-while is used so a zero-size transfer such as mode 0Fh still produces its one command.
    do {
        // before keeps the pre-call offset, since NextSegment advances offset by the segment
        // length.
        const uint64_t before = offset;
        const uint64_t length = builder.NextSegment(mode, offset, remaining, modeSpecific);
        segments.push_back({before, length});
        const Bytes cdb = CdbOf(builder);
        EXPECT_EQ(10u, cdb.size());
        // The byte check below assumes a 10-byte CDB, so the loop stops instead of failing again
        // on every segment.
        if (cdb.size() != 10) {
            break;
        }
        // Byte 1 holds the mode in its low five bits with mode-specific shifted into bits 5 to 7.
        // For mode 0Dh with specific 6 that is 0x0D | 0xC0 = 0xCD. Bytes 3 to 5 hold the offset
        // and bytes 6 to 8 the length, both 24-bit and high byte first.
        EXPECT_EQ(Bytes({0x3B, static_cast<uint8_t>(mode | (modeSpecific << 5)), 0x00,
                         static_cast<uint8_t>(before >> 16), static_cast<uint8_t>(before >> 8),
                         static_cast<uint8_t>(before), static_cast<uint8_t>(length >> 16),
                         static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x00}),
                  cdb);
        EXPECT_EQ(length, builder.GetDataLength());
        EXPECT_EQ(before, builder.GetDataOffset());
        // offset must advance by exactly the length, so the segments cover the image with no gap
        // or overlap.
        EXPECT_EQ(before + length, offset);
    } while (remaining != 0 && segments.size() < 1000);
    return segments;
}

struct WriteTransferCase {
    uint32_t mode;
    uint64_t size;
    uint64_t segmentSize;
    uint32_t modeSpecific;
    std::vector<Segment> segments;
};

TEST(WriteBufferTest, SegmentsOfATransfer)
{
    // 100000 bytes split as 3 × 32768 = 98304 plus a last segment of 1696, and 70000 ends with
    // 65536 + 4464. 0xFFFFFF is the largest length one mode 05h command's 24-bit field holds.
    const WriteTransferCase cases[] = {
        // Mode 07h cuts the image into segments of the segment size.
        {0x07, 100000, 32768, 0, {{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 1696}}},
        // An exact multiple ends without an empty segment.
        {0x0E, 65536, 32768, 0, {{0, 32768}, {32768, 32768}}},
        {0x0D, 70000, 32768, 6, {{0, 32768}, {32768, 32768}, {65536, 4464}}},
        {0x07, 511, 512, 0, {{0, 511}}},
        // Modes 05h and 0Ah send everything in one command.
        {0x05, 100000, 32768, 0, {{0, 100000}}},
        {0x05, 0xFFFFFF, 512, 0, {{0, 0xFFFFFF}}},
        {0x0A, 4096, 512, 0, {{0, 4096}}},
        // Mode 0Fh activates without data.
        {0x0F, 0, 32768, 0, {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " size " << c.size << " segment " << c.segmentSize);
        // Each case uses a fresh builder, so no CDB or field carries over from an earlier case.
        hal::WriteBuffer builder(c.segmentSize);
        EXPECT_EQ(c.segments, WriteSegments(builder, c.mode, c.size, c.modeSpecific));
    }
}

TEST(WriteBufferTest, ActivationCommand)
{
    hal::WriteBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = 0;
    // Activation returns a length of 0 and leaves every CDB byte except the opcode and mode at
    // zero.
    EXPECT_EQ(0u, builder.NextSegment(0x0F, offset, remaining, 0));
    EXPECT_EQ((Bytes{0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}), CdbOf(builder));
    EXPECT_EQ(0x0F, builder.GetMode());
    EXPECT_EQ(0u, builder.GetDataLength());
}

// Before NextSegment there is no CDB: GetCdb is null and the length is 0. The opcode 3Bh is
// already set at construction.
TEST(WriteBufferTest, FreshBuilderHoldsNoCdb)
{
    const hal::WriteBuffer builder(32768);
    EXPECT_EQ(nullptr, builder.GetCdb());
    EXPECT_EQ(0u, builder.GetCdbLength());
    EXPECT_EQ(0x3B, builder.GetOpcode());
    EXPECT_EQ(0u, builder.GetDataLength());
    EXPECT_EQ(0u, builder.GetDataOffset());
}

struct ValidateCase {
    uint32_t mode;
    uint64_t offset;
    uint64_t remaining;
    uint32_t modeSpecific;
    const char* detail;
};

// The detail for a refused call is the same for a given mode whatever parameter failed. Mode 05h
// gives the full three-line text for a bad size, a bad offset or bad mode-specific bits alike.
TEST(WriteBufferTest, ValidateParameters)
{
    const std::string mode5 = "Size for mode 0x5 must fit in 24 bits\nOffset for mode 0x5 must fit in 24 bits\n"
                              "Mode specific bits for mode 0x5 should be zero";
    const std::string mode7 = "Offset for mode 0x7 must fit in 24 bits\nMode specific bits for mode 0x7 should be zero";
    const std::string modeE = "Offset for mode 0xe must fit in 24 bits\nMode specific bits for mode 0xe should be zero";
    const std::string modeA = "Size for mode 0xa must fit in 24 bits\nOffset for mode 0xa must be 0\n"
                              "Mode specific bits for mode 0xa must be zero";
    const std::string modeD = "Offset for mode 0xd must fit in 24 bits\nMode specific bits for mode 0xd must fit in 3 bits";
    const std::string modeF = "Size for mode 0xf should be zero\nOffset for mode 0xf should be zero\n"
                              "Mode specific bits for mode 0xf should be zero";
    // Each limit is probed at its edge: 0xFFFFFF is accepted and 0x1000000 refused, and mode 0Dh's
    // specific 7 is accepted and 8 refused. Mode 0x107 would become 07h if masked to five bits
    // (0x107 & 0x1F = 7).
    const ValidateCase cases[] = {
        {0x05, 0, 0xFFFFFF, 0, ACCEPTED},
        {0x05, 0, 0x1000000, 0, mode5.c_str()},   // an image of 2^24 bytes
        {0x05, 0x1000000, 16, 0, mode5.c_str()},
        {0x05, 0, 16, 1, mode5.c_str()},
        {0x07, 0xFFFFFF, 0x7FFFFFFF, 0, ACCEPTED}, // the size of a segmented mode is not limited
        {0x07, 0x1000000, 16, 0, mode7.c_str()},
        {0x07, 0, 16, 1, mode7.c_str()},
        {0x0E, 0x1000000, 16, 0, modeE.c_str()},
        {0x0A, 0, 0xFFFFFF, 0, ACCEPTED},
        {0x0A, 0, 0x1000000, 0, modeA.c_str()},
        {0x0A, 1, 16, 0, modeA.c_str()},
        {0x0A, 0, 16, 2, modeA.c_str()},
        {0x0D, 0, 16, 6, ACCEPTED},
        {0x0D, 0, 16, 7, ACCEPTED},
        {0x0D, 0, 16, 8, modeD.c_str()},
        {0x0D, 0x1000000, 16, 0, modeD.c_str()},
        {0x0F, 0, 0, 0, ACCEPTED},
        {0x0F, 0, 1, 0, modeF.c_str()},
        {0x0F, 1, 0, 0, modeF.c_str()},
        {0x0F, 0, 0, 1, modeF.c_str()},
        {0x04, 0, 16, 0, "Unknown WriteBuffer mode 4"},
        {0x00, 0, 16, 0, "Unknown WriteBuffer mode 0"},
        {0x1C, 0, 16, 0, "Unknown WriteBuffer mode 28"},
        {0x107, 0, 16, 0, "Unknown WriteBuffer mode 263"}, // never cut down to mode 07h
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " offset " << c.offset << " remaining "
                                          << c.remaining << " mode-specific " << c.modeSpecific);
        // c.detail is compared by content with the returned std::string. The mode strings above
        // outlive the cases array that points into them.
        EXPECT_EQ(c.detail,
                  RefusalDetail([&] { hal::WriteBuffer::ValidateParameters(c.mode, c.offset, c.remaining, c.modeSpecific); }));
    }
}

TEST(WriteBufferTest, RefusedSegmentChangesNothing)
{
    hal::WriteBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = 100000;
    builder.NextSegment(0x07, offset, remaining, 0);
    const Bytes before = CdbOf(builder);
    uint64_t badOffset = 0x1000000;
    uint64_t badRemaining = 100;
    // Offset 0x1000000 does not fit 24 bits. The call throws before any field is written, so the
    // first segment's CDB, length 32768 and offset 0 remain.
    EXPECT_NE(ACCEPTED, RefusalDetail([&] { builder.NextSegment(0x07, badOffset, badRemaining, 0); }));
    EXPECT_EQ(before, CdbOf(builder));
    // The caller's offset and remaining are not advanced by a refused call.
    EXPECT_EQ(0x1000000u, badOffset);
    EXPECT_EQ(100u, badRemaining);
    EXPECT_EQ(32768u, builder.GetDataLength());
    EXPECT_EQ(0u, builder.GetDataOffset());
}

TEST(ReadWriteBufferBaseTest, SegmentSizeChecks)
{
    // A segment size must be non-zero, a whole number of 512-byte blocks and under 2^24. 1000 is
    // not a multiple of 512.
    EXPECT_EQ("Read/Write Buffer segment size must be non-zero", RefusalDetail([] { hal::WriteBuffer b(0); }));
    EXPECT_EQ("Read/Write Buffer segment size must be an integral number of 512-byte blocks",
              RefusalDetail([] { hal::ReadBuffer b(1000); }));
    EXPECT_EQ("Read/Write Buffer segment size must fit in 24 bits",
              RefusalDetail([] { hal::WriteBuffer b(0x1000000); }));
    // 0xFFFE00 is 0x1000000 − 0x200, the largest multiple of 512 that fits 24 bits.
    EXPECT_EQ(ACCEPTED, RefusalDetail([] { hal::WriteBuffer b(0xFFFE00); }));
    EXPECT_EQ(ACCEPTED, RefusalDetail([] { hal::ReadWriteBufferBase b(0x3B, 512); }));
}

TEST(ReadWriteBufferBaseTest, BaseSegmentUsesTheCurrentFields)
{
    hal::WriteBuffer builder(32768);
    uint64_t offset = 4096;
    uint64_t remaining = 100000;
    builder.NextSegment(0x07, offset, remaining, 0); // data offset 4096, length 32768

    hal::ReadWriteBufferBase& base = builder;
    uint64_t baseOffset = 0;
    uint64_t baseRemaining = 40000;
    // Through the base, the CDB takes the builder's current data offset 4096 (00 10 00) and length
    // 32768 (00 80 00), not the caller's offset 0. The caller's offset and remaining then move by
    // 32768.
    EXPECT_EQ(32768u, base.NextSegment(0x0E, baseOffset, baseRemaining));
    EXPECT_EQ((Bytes{0x3B, 0x0E, 0, 0x00, 0x10, 0x00, 0x00, 0x80, 0x00, 0}), CdbOf(builder));
    EXPECT_EQ(32768u, baseOffset);
    EXPECT_EQ(40000u - 32768u, baseRemaining);

    // The caller's count never wraps below zero.
    uint64_t shortRemaining = 100;
    EXPECT_EQ("Read/Write Buffer segment length exceeds the remaining byte count\n",
              RefusalDetail([&] { base.NextSegment(0x0E, baseOffset, shortRemaining); }));
    EXPECT_EQ(100u, shortRemaining);
    // 0x20 is 32, which needs six bits.
    EXPECT_EQ("Read/Write Buffer mode must fit in 5 bits\n",
              RefusalDetail([&] { base.NextSegment(0x20, baseOffset, baseRemaining); }));
}

// Unlike WriteSegments this loop checks before calling, so a size of 0 sends nothing. Byte 1 holds
// the mode alone, because reads carry no mode-specific bits.
std::vector<Segment> ReadSegments(hal::ReadBuffer& builder, uint32_t mode, uint64_t startOffset, uint64_t size)
{
    std::vector<Segment> segments;
    uint64_t offset = startOffset;
    uint64_t remaining = size;
    while (remaining != 0 && segments.size() < 1000) {
        const uint64_t before = offset;
        const uint64_t length = builder.NextSegment(mode, offset, remaining);
        segments.push_back({before, length});
        EXPECT_EQ(Bytes({0x3C, static_cast<uint8_t>(mode), 0x00, static_cast<uint8_t>(before >> 16),
                         static_cast<uint8_t>(before >> 8), static_cast<uint8_t>(before),
                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length), 0x00}),
                  CdbOf(builder));
        EXPECT_EQ(before, builder.GetDataOffset());
        EXPECT_EQ(length, builder.GetDataLength());
    }
    return segments;
}

TEST(ReadBufferTest, SegmentsOfATransfer)
{
    hal::ReadBuffer builder(32768);
    EXPECT_EQ((std::vector<Segment>{{0, 32768}, {32768, 32768}, {65536, 1000}}),
              ReadSegments(builder, 0x02, 0, 66536));
    EXPECT_EQ((std::vector<Segment>{{0, 4}}), ReadSegments(builder, 0x03, 0, 4));
    EXPECT_EQ((std::vector<Segment>{{0, 4096}}), ReadSegments(builder, 0x0A, 0, 4096));

    // The echo buffer is read from offset 0 only: a second segment is refused.
    uint64_t offset = 0;
    uint64_t remaining = 33000;
    // With 33000 bytes the first call takes a full 32768 and moves offset to 32768. The second
    // call then breaks the offset-0 rule.
    EXPECT_EQ(32768u, builder.NextSegment(0x0A, offset, remaining));
    EXPECT_EQ("Offset for mode 0xa must be 0\nSize for mode 0xa must fit in 24 bits\n",
              RefusalDetail([&] { builder.NextSegment(0x0A, offset, remaining); }));
}

TEST(ReadBufferTest, ValidateParameters)
{
    const std::string mode2 = "Size for mode 0x2 must fit in 24 bits\nOffset for mode 0x2 must fit in 24 bits\n";
    const std::string mode3 = "Size for mode 0x3 must fit in 24 bits\nOffset for mode 0x3 must fit in 24 bits\n";
    const std::string modeA = "Offset for mode 0xa must be 0\nSize for mode 0xa must fit in 24 bits\n";
    // For mode 02h an offset and size of 0xFFFFFF are both accepted, and one more in either is
    // refused. Mode 0Ah adds the offset-0 rule.
    const ValidateCase cases[] = {
        {0x02, 0xFFFFFF, 0xFFFFFF, 0, ACCEPTED},
        {0x02, 0x1000000, 1, 0, mode2.c_str()},
        {0x02, 0, 0x1000000, 0, mode2.c_str()},
        {0x03, 0, 0x1000000, 0, mode3.c_str()},
        {0x0A, 0, 0xFFFFFF, 0, ACCEPTED},
        {0x0A, 1, 16, 0, modeA.c_str()},
        {0x0A, 0, 0x1000000, 0, modeA.c_str()},
        {0x01, 0, 16, 0, "Unsupported ReadBuffer mode 0x1\n"},
        {0x00, 0, 16, 0, "Unsupported ReadBuffer mode 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " offset " << c.offset << " remaining " << c.remaining);
        EXPECT_EQ(c.detail, RefusalDetail([&] { hal::ReadBuffer::ValidateParameters(c.mode, c.offset, c.remaining); }));
    }
}

} // namespace
