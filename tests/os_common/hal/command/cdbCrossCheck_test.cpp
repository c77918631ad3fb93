// The builders' CDBs against sg3-utils, which builds and names the same
// commands independently.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "os_common/hal/command/ataPassThrough.h"
#include "os_common/hal/command/scsiCdbBuilders.h"
#include "tests/fixtures/sgTools.h"

namespace {

using sgtools::Bytes;
using sgtools::PrintedCdb;

using Vec = std::vector<uint8_t>;

Vec CdbBytes(const hal::CDBInterface& builder)
{
    return Bytes(builder.GetCdb(), builder.GetCdbLength());
}

// Each tool is pointed at /dev/null with -vvv and only the CDB bytes PrintedCdb takes from its
// output are compared. StartStopUnit(true) must match --immed, and StartStopUnit(false) must match
// a plain --start.
TEST(CdbCrossCheckTest, SixByteCommandsMatchTheTools)
{
    SKIP_WITHOUT_TOOL("sg_turs");
    SKIP_WITHOUT_TOOL("sg_start");
    SKIP_WITHOUT_TOOL("sg_decode_sense");
    EXPECT_EQ(PrintedCdb(sgtools::Run("sg_turs -vvv /dev/null")), CdbBytes(hal::TestUnitReady()));
    EXPECT_EQ(PrintedCdb(sgtools::Run("sg_start -vvv --start --immed /dev/null")), CdbBytes(hal::StartStopUnit(true)));
    EXPECT_EQ(PrintedCdb(sgtools::Run("sg_start -vvv --start /dev/null")), CdbBytes(hal::StartStopUnit(false)));
    const hal::RequestSense requestSense;
    // REQUEST SENSE is checked by the name sg_decode_sense gives its bytes, not byte for byte
    // against a tool's CDB.
    EXPECT_EQ("Request Sense", sgtools::DecodedName(requestSense.GetCdb(), requestSense.GetCdbLength()));
}

TEST(CdbCrossCheckTest, StandardInquiryMatchesSgInq)
{
    SKIP_WITHOUT_TOOL("sg_inq");
    // Both bytes of the 16-bit allocation length are exercised: 36, 95 and 255 fill only the low
    // byte, and 4096 (0x1000) puts 10h in the high byte and 00h in the low one.
    for (uint64_t size : {95u, 36u, 255u, 4096u}) {
        SCOPED_TRACE(size);
        hal::Inquiry builder;
        // EVPD is clear and the page is 0, which makes a standard INQUIRY. The builder refuses a
        // non-zero page without EVPD.
        builder.BuildCdb(size, false, 0);
        EXPECT_EQ(PrintedCdb(sgtools::Run("sg_inq -vvv --maxlen=" + std::to_string(size) + " /dev/null")), CdbBytes(builder));
    }
}

TEST(CdbCrossCheckTest, ReportSupportedOpCodesMatchesSgOpcodes)
{
    SKIP_WITHOUT_TOOL("sg_opcodes");
    const hal::GetSupportedWriteBufferModes builder;
    // The tool is asked about opcode 3Bh with service action 1. The builder holds these in bytes 3
    // to 5 as 3B 00 01.
    Vec tool = PrintedCdb(sgtools::Run("sg_opcodes -vvv -n --opcode=0x3b,1 /dev/null"));
    // A 12-byte result is required before bytes 6 to 9 are indexed. ASSERT ends the test instead
    // of reading past a shorter vector.
    ASSERT_EQ(12u, tool.size());
    Vec ours = CdbBytes(builder);
    // sg_opcodes asks for its own allocation length: compare everything else.
    for (size_t i = 6; i < 10; ++i) {
        // Bytes 6 to 9 are the four-byte allocation length, which is 00 00 00 2C (44) in ours, so
        // both copies are cleared there.
        tool[i] = ours[i] = 0;
    }
    EXPECT_EQ(tool, ours);
}

// The ATA builders produce pass-through CDBs, so they are compared whole with what the SAT tools
// print for the same command.
TEST(CdbCrossCheckTest, AtaCommandsMatchTheSatTools)
{
    SKIP_WITHOUT_TOOL("sg_sat_identify");
    SKIP_WITHOUT_TOOL("sg_sat_read_gplog");
    EXPECT_EQ(PrintedCdb(sgtools::Run("sg_sat_identify -vvv /dev/null")), CdbBytes(hal::ATAIdentifyDevice()));

    struct LogCase {
        uint32_t logAddress, page, blocks;
    };
    // The cases cover an ordinary log and page, all-zero fields, page 0xFFFF with count 255, and
    // log 0x11. std::to_string passes them to the tool in decimal, so page 0x102 becomes
    // --page=258.
    for (const LogCase& c : {LogCase{0x30, 0x102, 2}, LogCase{0, 0, 1}, LogCase{0xE0, 0xFFFF, 255}, LogCase{0x11, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << "log " << c.logAddress << " page " << c.page);
        const hal::ATAReadLogExt builder(c.logAddress, c.page, c.blocks);
        EXPECT_EQ(PrintedCdb(sgtools::Run("sg_sat_read_gplog -vvv --log=" + std::to_string(c.logAddress) +
                                 " --page=" + std::to_string(c.page) + " --count=" + std::to_string(c.blocks) +
                                 " /dev/null")),
                  CdbBytes(builder));
    }
}

TEST(CdbCrossCheckTest, AtaPassThroughCdbsAreNamedAsSuch)
{
    SKIP_WITHOUT_TOOL("sg_decode_sense");
    hal::ATADownloadMicrocode download;
    uint32_t offset = 0;
    uint32_t remaining = 100;
    // A segment is built so the download builder has a CDB to decode. Mode 0Eh with 100 bytes from
    // offset 0 is enough, since only the decoded name is checked.
    download.NextSegment(0x0E, offset, remaining);
    const hal::ATASMARTReadLog smart(0xE0, 0, 1);
    const hal::ATADeviceReset reset;
    // All three builders are reached through the CDBInterface base, so the check uses only GetCdb
    // and GetCdbLength.
    for (const hal::CDBInterface* builder : std::initializer_list<const hal::CDBInterface*>{&download, &smart, &reset}) {
        // Three different ATA commands share one expected string, because the decoder names the
        // outer pass-through(16) CDB.
        EXPECT_EQ("ATA pass-through(16)", sgtools::DecodedName(builder->GetCdb(), builder->GetCdbLength()));
    }
}

TEST(CdbCrossCheckTest, ScsiCdbsAreNamedByOpcodeAndMode)
{
    SKIP_WITHOUT_TOOL("sg_decode_sense");
    struct Case {
        uint32_t mode;
        const char* name;
    };
    const Case writeModes[] = {
        {0x05, "Write buffer, download microcode, save, and activate"},
        {0x07, "Write buffer, download microcode with offsets, save, and activate"},
        {0x0A, "Write buffer, write data to echo buffer"},
        {0x0D, "Write buffer, download microcode with offsets, select activation events, save and defer activate"},
        {0x0E, "Write buffer, download microcode with offsets, save and defer activate"},
        {0x0F, "Write buffer, activate deferred microcode"},
    };
    for (const auto& c : writeModes) {
        SCOPED_TRACE(c.mode);
        hal::WriteBuffer builder(4096);
        uint64_t offset = 0;
        // Mode 0Fh gets remaining 0 because validation refuses a non-zero size for it. The other
        // modes get 4096, which fits one segment of this 4096-byte builder.
        uint64_t remaining = c.mode == 0x0F ? 0 : 4096;
        builder.NextSegment(c.mode, offset, remaining, 0);
        EXPECT_EQ(c.name, sgtools::DecodedName(builder.GetCdb(), builder.GetCdbLength()));
    }
    const Case readModes[] = {
        {0x02, "Read buffer(10), data"},
        {0x03, "Read buffer(10), descriptor"},
        {0x0A, "Read buffer(10), read data from echo buffer"},
    };
    for (const auto& c : readModes) {
        SCOPED_TRACE(c.mode);
        hal::ReadBuffer builder(4096);
        uint64_t offset = 0;
        // Four bytes fit one segment in all three modes. Offset 0 meets mode 0Ah's rule that the
        // echo buffer is read from offset 0.
        uint64_t remaining = 4;
        builder.NextSegment(c.mode, offset, remaining);
        EXPECT_EQ(c.name, sgtools::DecodedName(builder.GetCdb(), builder.GetCdbLength()));
    }
    hal::ModeSense10 modeSense;
    // 0xFFFF, 3Fh and FFh are the largest size, page and subpage that ModeSense10 accepts.
    modeSense.BuildCdb(0xFFFF, 0x3F, 0xFF);
    EXPECT_EQ("Mode sense(10)", sgtools::DecodedName(modeSense.GetCdb(), modeSense.GetCdbLength()));
    hal::Inquiry vpd;
    // With EVPD set and page 83h this is a VPD inquiry, yet the decoder's name for it is still
    // "Inquiry".
    vpd.BuildCdb(0xFF, true, 0x83);
    EXPECT_EQ("Inquiry", sgtools::DecodedName(vpd.GetCdb(), vpd.GetCdbLength()));
    const hal::GetSupportedWriteBufferModes report;
    EXPECT_EQ("Report supported operation codes", sgtools::DecodedName(report.GetCdb(), report.GetCdbLength()));
}

// Describes one whole write transfer: its mode, the total image size, the builder's segment size
// and the mode-specific bits. Both WRITE BUFFER cross-checks share it.
struct TransferCase {
    uint32_t mode;
    uint64_t size;
    uint64_t segmentSize;
    uint32_t modeSpecific;
};

// The segments of a whole transfer, read back from the CDBs.
std::vector<sgtools::WriteBufferCommand> OurSegments(const TransferCase& c, std::vector<Vec>* cdbs)
{
    // Each call of NextSegment advances offset and lowers remaining. This loop is how the whole
    // transfer is cut up.
    hal::WriteBuffer builder(c.segmentSize);
    std::vector<sgtools::WriteBufferCommand> commands;
    uint64_t offset = 0;
    uint64_t remaining = c.size;
    // A do-while is used so a transfer with nothing to send still yields its one command. The
    // 1000-command cap ends a run whose remaining never reaches zero.
    do {
        builder.NextSegment(c.mode, offset, remaining, c.modeSpecific);
        // The raw CDB is read back into a WriteBufferCommand (mode, mode-specific, offset and
        // length), so the tool comparison is on fields, not bytes.
        commands.push_back(sgtools::FieldsOf(builder.GetCdb()));
        // cdbs is optional. The segmentation test passes nullptr because it compares only fields.
        if (cdbs != nullptr) {
            cdbs->push_back(CdbBytes(builder));
        }
    } while (remaining != 0 && commands.size() < 1000);
    return commands;
}

TEST(CdbCrossCheckTest, WriteBufferSegmentationMatchesSgWriteBuffer)
{
    SKIP_WITHOUT_TOOL("sg_write_buffer");
    const TransferCase cases[] = {
        {0x07, 100000, 32768, 0},
        {0x0E, 65536, 32768, 0},
        {0x0D, 70000, 32768, 6},
        {0x07, 5000, 512, 0},
        {0x05, 100000, 32768, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " size " << c.size << " segment " << c.segmentSize);
        // ZeroFile writes an image of c.size bytes for the tool's --in option.
        const std::string image = sgtools::ZeroFile(c.size);
        // Mode 05h goes in one command, which sg_write_buffer does without a chunk size.
        const std::string chunk = c.mode == 0x05 ? "" : " --bpw=" + std::to_string(c.segmentSize);
        const std::string output = sgtools::Run("sg_write_buffer --dry-run -vv --mode=" + std::to_string(c.mode) +
                                       " --specific=" + std::to_string(c.modeSpecific) + chunk + " --in=" + image +
                                       " /dev/null");
        // The image is removed before ASSERT_FALSE, which may return from the test and would
        // otherwise leave the file behind.
        std::remove(image.c_str());
        const auto tool = sgtools::WriteBufferCommands(output);
        // The tool output is streamed on failure, so an output format that WriteBufferCommands
        // could not parse is visible.
        ASSERT_FALSE(tool.empty()) << output;
        // Equal vectors need the same number of commands and equal fields in each. For example,
        // mode 07h with 100000 bytes at 32768 gives four commands, the last one 1696 bytes.
        EXPECT_EQ(tool, OurSegments(c, nullptr));
    }
}

TEST(CdbCrossCheckTest, WriteBufferCdbsMatchSgWriteBuffer)
{
    SKIP_WITHOUT_TOOL("sg_write_buffer");
    // Mode 05h with 0x0ABCDE bytes ignores the 512-byte segment size and sends one command. Its
    // three length bytes are 0A, BC and DE, all different, so a byte-order slip would show.
    const TransferCase cases[] = {
        {0x07, 100000, 32768, 0},
        {0x0D, 70000, 32768, 6},
        {0x05, 0x0ABCDE, 512, 0},
    };
    for (const auto& c : cases) {
        std::vector<Vec> cdbs;
        const auto segments = OurSegments(c, &cdbs);
        // The first segment is never shorter than a later one, so an image of its length covers
        // every --length the replay asks for.
        const std::string image = sgtools::ZeroFile(segments.front().length);
        for (size_t i = 0; i < segments.size(); ++i) {
            const auto& s = segments[i];
            SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " segment " << i);
            // Each segment is replayed to the tool with an explicit --offset and --length, so each
            // CDB is compared byte for byte on its own.
            EXPECT_EQ(PrintedCdb(sgtools::Run("sg_write_buffer -vvv --mode=" + std::to_string(s.mode) +
                                     " --specific=" + std::to_string(s.modeSpecific) +
                                     " --offset=" + std::to_string(s.offset) + " --length=" + std::to_string(s.length) +
                                     " --in=" + image + " /dev/null")),
                      cdbs[i]);
        }
        std::remove(image.c_str());
    }
    // The activation command is checked apart from the others, since it carries no data and needs
    // no --in file.
    hal::WriteBuffer activation(32768);
    uint64_t offset = 0;
    uint64_t remaining = 0;
    activation.NextSegment(0x0F, offset, remaining, 0);
    EXPECT_EQ(PrintedCdb(sgtools::Run("sg_write_buffer -vvv --mode=15 /dev/null")), CdbBytes(activation));
}

TEST(CdbCrossCheckTest, ReadBufferCdbsMatchSgReadBuffer)
{
    SKIP_WITHOUT_TOOL("sg_read_buffer");
    hal::ReadBuffer builder(32768);
    uint64_t offset = 0;
    uint64_t remaining = 100000;
    // A zero-size read here would send nothing. 100000 bytes give 32768, 32768, 32768 and 1696.
    while (remaining != 0) {
        // start keeps the offset before NextSegment advances it, because the CDB carries the
        // segment's start.
        const uint64_t start = offset;
        const uint64_t length = builder.NextSegment(0x02, offset, remaining);
        SCOPED_TRACE(start);
        const Vec tool = PrintedCdb(sgtools::Run("sg_read_buffer -vvv --mode=2 --offset=" + std::to_string(start) +
                                        " --length=" + std::to_string(length) + " /dev/null"));
        ASSERT_EQ(10u, tool.size());
        // This sg_read_buffer leaves the ALLOCATION LENGTH of its 10-byte CDB
        // zero; opcode, mode, buffer id and offset are compared.
        const Vec ours = CdbBytes(builder);
        // Bytes 0 to 5 are compared. For the second segment this includes offset 32768, which is
        // 00 80 00 in bytes 3 to 5.
        EXPECT_EQ(Vec(tool.begin(), tool.begin() + 6), Vec(ours.begin(), ours.begin() + 6));
    }
}

} // namespace
