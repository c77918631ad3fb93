/*
 * Tests the fixed-layout SCSI and vendor CDB builders byte for byte. It covers six-byte commands
 * that are complete at construction, INQUIRY and MODE SENSE(10) built with range checks, and
 * REPORT SUPPORTED OPERATION CODES with its allocation length. It also covers the I2C device read
 * and write builders and their diagnostic base. Table-driven cases pair inputs with either the
 * expected bytes or the refusal detail captured by RefusalDetail. A refused build on a fresh
 * builder is expected to leave no CDB and a data length of zero. Other tests check that a refusal
 * keeps the previous CDB and that the exception carries message, file and line.
 */
#include "os_common/hal/command/scsiCdbBuilders.h"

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

TEST(SixByteBuildersTest, CompleteFromConstruction)
{
    struct Case {
        const char* name;
        // Cases hold references to builders, so the builders are declared first and outlive the
        // array.
        const hal::CDBInterface& builder;
        Bytes cdb;
    };
    const hal::TestUnitReady testUnitReady;
    const hal::RequestSense requestSense;
    const hal::StartStopUnit startImmediate(true);
    const hal::StartStopUnit start(false);
    // START STOP UNIT puts IMMED in bit 0 of byte 1, and byte 4 is 01h in both forms.
    const Case cases[] = {
        {"TEST UNIT READY", testUnitReady, {0x00, 0, 0, 0, 0, 0}},
        {"REQUEST SENSE", requestSense, {0x03, 0, 0, 0, 0, 0}},
        {"START STOP UNIT, IMMED", startImmediate, {0x1B, 0x01, 0, 0, 0x01, 0}},
        {"START STOP UNIT", start, {0x1B, 0x00, 0, 0, 0x01, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(6u, c.builder.GetCdbLength());
        EXPECT_EQ(c.cdb, CdbOf(c.builder));
        EXPECT_EQ(c.cdb[0], c.builder.GetOpcode());
        EXPECT_EQ(0u, c.builder.GetDataLength());
        EXPECT_EQ(0u, c.builder.GetDataOffset());
    }
}

TEST(SixByteBuildersTest, RebuildingStartsFromCleanBytes)
{
    hal::StartStopUnit builder(true);
    builder.BuildCdb(false);
    // Rebuilding with false after true clears IMMED, so BuildCdb starts from zeroed bytes instead
    // of adding to the old CDB.
    EXPECT_EQ((Bytes{0x1B, 0, 0, 0, 0x01, 0}), CdbOf(builder));
}

struct InquiryCase {
    uint64_t size;
    bool evpd;
    uint32_t page;
    Bytes cdb;           // empty when refused
    const char* detail;  // ACCEPTED when built
};

TEST(InquiryTest, BuildsOrRefuses)
{
    // The allocation length goes high byte first into bytes 3 and 4, so 95 becomes 00 5F and 0x100
    // becomes 01 00. 0x100000010 is refused, because the full 64-bit value is checked and not just
    // its low 16 bits, 0x0010.
    const InquiryCase cases[] = {
        {95, false, 0, {0x12, 0x00, 0x00, 0x00, 0x5F, 0x00}, ACCEPTED},
        {0xFFFF, true, 0x83, {0x12, 0x01, 0x83, 0xFF, 0xFF, 0x00}, ACCEPTED},
        {0x100, true, 0x00, {0x12, 0x01, 0x00, 0x01, 0x00, 0x00}, ACCEPTED},
        {1, true, 0xFF, {0x12, 0x01, 0xFF, 0x00, 0x01, 0x00}, ACCEPTED},
        {0, false, 0, {}, "Inquiry data size must be non-0\n"},
        {0x10000, false, 0, {}, "Inquiry data size must fit in 16 bits\n"},
        {0x100000010ull, false, 0, {}, "Inquiry data size must fit in 16 bits\n"},
        {0x10000, true, 0x100, {}, "Inquiry data size must fit in 16 bits\n"}, // checks run in order
        {255, true, 0x100, {}, "Inquiry VPD Page Code must fit in 8 bits\n"},
        {255, false, 0x80, {}, "Non-0 Page Code with clear EVPD flag\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " evpd " << c.evpd << " page " << c.page);
        hal::Inquiry builder;
        EXPECT_EQ(c.detail, RefusalDetail([&] { builder.BuildCdb(c.size, c.evpd, c.page); }));
        EXPECT_EQ(c.cdb, CdbOf(builder));
        // A refused build on a fresh builder leaves no CDB and a data length of 0.
        EXPECT_EQ(c.cdb.empty() ? 0u : c.size, builder.GetDataLength());
        EXPECT_EQ(0u, builder.GetDataOffset());
    }
}

TEST(InquiryTest, RefusalKeepsThePreviousCdb)
{
    hal::Inquiry builder;
    EXPECT_EQ(nullptr, builder.GetCdb());
    EXPECT_EQ(0u, builder.GetCdbLength());
    builder.BuildCdb(95, false, 0);
    // Both the size and the page are bad here, yet the earlier 95-byte standard INQUIRY survives
    // intact.
    EXPECT_NE(ACCEPTED, RefusalDetail([&] { builder.BuildCdb(0x20000, true, 0x80); }));
    EXPECT_EQ((Bytes{0x12, 0, 0, 0, 0x5F, 0}), CdbOf(builder));
    EXPECT_EQ(95u, builder.GetDataLength());
}

TEST(InquiryTest, RefusalCarriesMessageDetailAndLocation)
{
    hal::Inquiry builder;
    try {
        builder.BuildCdb(0, false, 0);
        FAIL() << "accepted";
    } catch (const hal::CDBInterface::InvalidCDBParametersException& e) {
        // what() is a fixed header, a newline and a tab, then the detail. GetFile names the source
        // file that threw.
        EXPECT_STREQ("CDB was created with invalid parameters\n\tInquiry data size must be non-0\n", e.what());
        EXPECT_NE(std::string::npos, e.GetFile().find("scsiCdbBuilders.cpp"));
        EXPECT_GT(e.GetLine(), 0);
    }
}

struct ModeSenseCase {
    uint64_t size;
    uint32_t page;
    uint32_t subpage;
    Bytes cdb;
    const char* detail;
};

TEST(ModeSense10Test, BuildsOrRefuses)
{
    // Every accepted case has 08h in byte 1, the page in byte 2 and the subpage in byte 3. The
    // size goes into bytes 7 and 8, so 0x200 becomes 02 00. The page code is limited to six bits,
    // so 3Fh is accepted and 64 refused.
    const ModeSenseCase cases[] = {
        {0xFFFF, 0x3F, 0xFF, {0x5A, 0x08, 0x3F, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0}, ACCEPTED},
        {0x200, 0x08, 0x00, {0x5A, 0x08, 0x08, 0x00, 0, 0, 0, 0x02, 0x00, 0}, ACCEPTED},
        {1, 0, 0, {0x5A, 0x08, 0, 0, 0, 0, 0, 0x00, 0x01, 0}, ACCEPTED},
        {0, 0x08, 0, {}, "Mode Sense 10 data size must be non-0\n"},
        {0x10000, 0x08, 0, {}, "Mode Sense 10 data size must fit in 16 bits\n"},
        {0x200, 64, 0, {}, "Mode Sense 10 page code must fit in 6 bits\n"},
        {0x200, 0x3F, 256, {}, "Mode Sense 10 subpage code must fit in 8 bits\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " page " << c.page << " subpage " << c.subpage);
        hal::ModeSense10 builder;
        EXPECT_EQ(c.detail, RefusalDetail([&] { builder.BuildCdb(c.size, c.page, c.subpage); }));
        EXPECT_EQ(c.cdb, CdbOf(builder));
        EXPECT_EQ(c.cdb.empty() ? 0u : c.size, builder.GetDataLength());
    }
}

TEST(ReportSupportedOpCodesTest, AllocationLengthInTheCdb)
{
    const hal::ReportSupportedOpCodes report(44);
    // The 32-bit allocation length goes high byte first into bytes 6 to 9: 44 is 00 00 00 2C and
    // 0x01020304 is 01 02 03 04.
    EXPECT_EQ((Bytes{0xA3, 0x0C, 0x02, 0x3B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00}), CdbOf(report));
    EXPECT_EQ(44u, report.GetDataLength());
    EXPECT_EQ(0xA3, report.GetOpcode());

    const hal::ReportSupportedOpCodes large(0x01020304);
    EXPECT_EQ((Bytes{0xA3, 0x0C, 0x02, 0x3B, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00}), CdbOf(large));

    const hal::GetSupportedWriteBufferModes modes;
    // GetSupportedWriteBufferModes builds the same CDB and data length as
    // ReportSupportedOpCodes(44).
    EXPECT_EQ(CdbOf(report), CdbOf(modes));
    EXPECT_EQ(44u, modes.GetDataLength());

    EXPECT_EQ("Allocation length cannot be zero\n", RefusalDetail([] { hal::ReportSupportedOpCodes zero(0); }));
}

struct I2CCase {
    uint16_t offset;
    uint16_t size;
    Bytes cdb;
    const char* detail;
};

TEST(I2CDeviceTest, WriteBuildsOrRefuses)
{
    // The offset goes low byte first into bytes 2 and 3 (2047 becomes FF 07), and the size into
    // bytes 4 and 5 (2048 becomes 00 08). Bytes 6, 8 and 9 are always 42, D4 and 01. Only the
    // first failing check is reported.
    const I2CCase cases[] = {
        {2047, 1, {0x27, 0, 0xFF, 0x07, 0x01, 0x00, 0x42, 0, 0xD4, 0x01, 0, 0, 0, 0, 0, 0}, ACCEPTED},
        {0, 2048, {0x27, 0, 0x00, 0x00, 0x00, 0x08, 0x42, 0, 0xD4, 0x01, 0, 0, 0, 0, 0, 0}, ACCEPTED},
        {0x0102, 0x0304, {0x27, 0, 0x02, 0x01, 0x04, 0x03, 0x42, 0, 0xD4, 0x01, 0, 0, 0, 0, 0, 0}, ACCEPTED},
        {2048, 1, {}, "Offset must be between 0 to 2047\n"},
        {0, 2049, {}, "Size must be between 1 to 2048\n"},
        {0, 0, {}, "Size must be between 1 to 2048\n"},
        {4000, 0, {}, "Size must be between 1 to 2048\n"}, // the size is checked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " size " << c.size);
        hal::WriteI2CDevice builder(0x27);
        EXPECT_EQ(c.detail, RefusalDetail([&] { builder.BuildCdb(c.offset, c.size); }));
        EXPECT_EQ(c.cdb, CdbOf(builder));
        EXPECT_EQ(c.cdb.empty() ? 0u : c.size, builder.GetDataLength());
        EXPECT_EQ(0u, builder.GetDataOffset());
    }
}

TEST(I2CDeviceTest, ReadBuildsOrRefuses)
{
    // Refused builds leave no CDB.
    hal::ReadI2CDevice builder(0x26);
    EXPECT_EQ(nullptr, builder.GetCdb());
    EXPECT_EQ(0u, builder.GetCdbLength());
    EXPECT_EQ("Size must be between 1 to 2048\n", RefusalDetail([&] { builder.BuildCdb(0); }));
    EXPECT_EQ("Size must be between 1 to 2048\n", RefusalDetail([&] { builder.BuildCdb(2049); }));
    EXPECT_EQ(nullptr, builder.GetCdb());
    builder.BuildCdb(2048);
    // Bytes 2 to 5 stay zero at size 2048, which appears only as the data length.
    EXPECT_EQ((Bytes{0x26, 0, 0, 0, 0, 0, 0x42, 0, 0xD4, 0x01, 0, 0, 0, 0, 0, 0}), CdbOf(builder));
    EXPECT_EQ(2048u, builder.GetDataLength());
    EXPECT_EQ(0x26, builder.GetOpcode());
}

TEST(I2CDeviceTest, DiagnosticBaseLayout)
{
    hal::VADiagnosticFWBase builder(0x26);
    // The first two values go low byte first into bytes 2 and 3 (0xA1B2 becomes B2 A1) and bytes 4
    // and 5. The third and fourth values go into bytes 8 and 9, with 42h in byte 6.
    builder.BuildCdb(0xA1B2, 0xC3D4, 0x11, 0x22);
    EXPECT_EQ((Bytes{0x26, 0, 0xB2, 0xA1, 0xD4, 0xC3, 0x42, 0, 0x11, 0x22, 0, 0, 0, 0, 0, 0}), CdbOf(builder));
    EXPECT_EQ(16u, builder.GetCdbLength());
}

} // namespace
