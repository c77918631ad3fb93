/*
 * Tests the text dump of deferred-update images. SampleImage builds a small image by hand with
 * VCMuvra, and dump prints its header, status, request and instruction blocks into a MuvraDump
 * sink. The tests then compare the sink's collected text line by line. Each row shows the offset
 * in the image, the offset in the block and the field size in hex, then the field name and its
 * value. DumpExact hands the dumper a heap copy of exactly the requested length, so the truncation
 * cases and the random damage loop rely on the address sanitizer to catch any read past the end.
 */
#include "os_common/flash/muvra/muvraDump.h"

#include "muvraTestSupport.h"
#include "os_common/flash/muvra/muvraCtrlInstruction.h"
#include "os_common/flash/muvra/muvraScsiInstruction.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using MuvraTest::FixedLocalTime;
using MuvraTest::MemoryImage;
using VelaComponent::VCMuvra;

// Splits on '\n' with getline, so a leading newline yields an empty first element and a trailing
// newline adds no empty last one.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

bool HasLine(const std::string& text, const std::string& line)
{
    // Compares whole lines only, so the expected rows must include their trailing padding spaces.
    for (const std::string& l : Lines(text)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// A small image by hand: REQUEST SENSE, one WRITE BUFFER, a bus reset.
std::vector<unsigned char> SampleImage()
{
    // Held for the whole build so that SetRequestDateTime reads the fixed clock and the dumped
    // request date matches FixedLocalTime::kDate.
    FixedLocalTime time;
    VCMuvra muvra;
    muvra.Reinitialise();
    muvra.InitHeader();
    // Sizes are set by hand: a 44-byte status block at 48 and a 112-byte request block at 92, so
    // the fixed part ends at 204, where the instruction table starts (112 bytes into the request
    // block).
    muvra.Set32(DDFF_STATUS_AT(dwFixedSize), 44);
    muvra.SetRequestDateTime();
    muvra.SetOldRomVersion("ZVS3");
    muvra.Set32(DDFF_REQUEST_AT(dwFixedSize), 112);
    VCMuvra::CopyField(muvra.FieldAt(DDFF_REQUEST_AT(sComponentName), 32), "cp012345", 32, ' ');
    muvra.Set32(DDFF_REQUEST_AT(dwInstructionOff), 112);
    muvra.Set32(DDFF_REQUEST_AT(dwInstructionSize), 40);
    // Queue takes the raw pointers; the builder is left to release them.
    muvra.Queue(new VCMuvra::RequestSenseInstruction);
    auto* writeBuffer = new VCMuvra::WriteBufferInstruction;
    // WRITE BUFFER with mode byte 07 and a transfer length byte of 0x10, matching the 16 data
    // bytes set below.
    const unsigned char cdb[10] = {0x3B, 0x07, 0, 0, 0, 0, 0, 0, 0x10, 0};
    writeBuffer->SetCdb(cdb, sizeof(cdb));
    writeBuffer->dwDataLength = 16;
    muvra.Queue(writeBuffer);
    muvra.Queue(new VCMuvra::CtrlBusDeviceResetInstruction);
    muvra.Set32(DDFF_HEADER_AT(dwDataSize), 16);
    // Space is reserved and the records are serialised before the data is copied, and ComputeCrcs
    // runs last, after every byte it covers is in place; FullImage checks the result against zlib.
    muvra.ReserveInstructionSpace();
    muvra.SerialiseInstructions();
    MemoryImage image = MemoryImage::Pattern(16);
    muvra.CopyImage(image);
    muvra.ComputeCrcs();
    // Copies the whole allocated buffer: 204 fixed bytes, three 40-byte records and 16 data bytes.
    return std::vector<unsigned char>(muvra.GetBuffer(), muvra.GetBuffer() + muvra.GetAllocatedSize());
}

// Dumps a copy held in a heap block of exactly the given length, so that
// the address sanitizer catches any read past it.
std::string DumpExact(const std::vector<unsigned char>& bytes, std::size_t length)
{
    // A zero length still allocates one byte so that new[] gets a non-zero size, while dump is
    // told the length is 0.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[length == 0 ? 1 : length]);
    // Copies at most the bytes the source has; when length is longer, the rest of the block stays
    // uninitialised.
    std::memcpy(copy.get(), bytes.data(), std::min(length, bytes.size()));
    VCMuvra::MuvraDump sink;
    VCMuvra::dump(copy.get(), static_cast<int64_t>(length), sink);
    return sink.GetText();
}

TEST(MuvraDump, CollectsPrintedText)
{
    VCMuvra::MuvraDump sink;
    // Print and Printf return the number of characters they add: "7-x" counts 3. A null string
    // returns -1 and adds nothing, so the text is just "ab7-x".
    EXPECT_EQ(sink.Print("ab"), 2);
    EXPECT_EQ(sink.Printf("%d-%s", 7, "x"), 3);
    EXPECT_EQ(sink.Print(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(sink.GetText(), "ab7-x");
}

TEST(MuvraDump, NothingToDump)
{
    VCMuvra::MuvraDump sink;
    // Both a null buffer and a zero length count as nothing to dump. Each call writes an empty
    // line and then a message line, which gives four lines in total.
    VCMuvra::dump(nullptr, 100, sink);
    const unsigned char byte = 0;
    VCMuvra::dump(&byte, 0, sink);
    const std::vector<std::string> lines = Lines(sink.GetText());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    // The message follows a four-character prefix, so the qualified function name must start at
    // index 4.
    EXPECT_TRUE(lines[1].find(":os_common\\flash\\muvra\\vcMuvra:VelaComponent::VCMuvra::dump No resident buffer "
                              "to dump") == 4)
        << lines[1];
}

TEST(MuvraDump, FullImage)
{
    const std::vector<unsigned char> image = SampleImage();
    // 204 fixed bytes plus three 40-byte records plus 16 data bytes is 340.
    ASSERT_EQ(image.size(), 204u + 120u + 16u);
    MuvraTest::ImageView(image).ExpectCrcsMatchZlib();
    VCMuvra::MuvraDump sink;
    VCMuvra::dump(image.data(), static_cast<int64_t>(image.size()), sink);
    const std::string text = sink.GetText();

    // The first 54 characters are a blank line, the header block's title and underline rows, and
    // the start of its first row.
    EXPECT_EQ(text.substr(0, 54), "\n GlO LO Sz  DDFF_HEADER\n === == ==  ===========\n 000 ");
    EXPECT_TRUE(HasLine(text, " 000 00 04  dwSignature            436C4272                        "));
    EXPECT_TRUE(HasLine(text, " 004 04 04  dwHeaderSize           00000030                        "));
    // 0xE8 is 232: the 112-byte request block plus three 40-byte records.
    EXPECT_TRUE(HasLine(text, " 01C 1C 04  dwRequestSize          000000E8                        "));
    EXPECT_TRUE(HasLine(text, " GlO LO Sz  DDFF_STATUS"));
    EXPECT_TRUE(HasLine(text, " 030 00 04  dwFixedSize            0000002C                        "));
    EXPECT_TRUE(HasLine(text, " 03C 0C 04  dwRequestDate          07E30417                        "));
    EXPECT_TRUE(HasLine(text, " 04C 1C 04  sOldRomVersion         ZVS3                            "));
    EXPECT_TRUE(HasLine(text, " 05B 2B 01  bASCQ                  00                              "));
    EXPECT_TRUE(HasLine(text, " GlO LO Sz  DDFF_REQUEST"));
    EXPECT_TRUE(HasLine(text, " === == ==  ============"));
    EXPECT_TRUE(HasLine(text, " 064 08 20  sComponentName         cp012345                        "));
    // Text fields stop at their first zero byte.
    EXPECT_TRUE(HasLine(text, " 08C 30 04  sMinimumEngineVersion                                  "));
    EXPECT_TRUE(HasLine(text, " 0C4 68 04  dwInstructionCount     00000003                        "));

    // The first record starts at 204, which is 0x0CC. Each record is 40 bytes, so the second
    // starts at 0x0F4 and the third at 0x11C.
    EXPECT_TRUE(HasLine(text, " GlO LO Sz  DDFF_SCSI_INST (1 of 3)"));
    EXPECT_TRUE(HasLine(text, " === == ==  ======================="));
    // The tag value 53 is the ASCII 'S' of a SCSI record; the controller record below shows 43, an
    // ASCII 'C'.
    EXPECT_TRUE(HasLine(text, " 0CC 00 01  bTag                   53                              "));
    EXPECT_TRUE(HasLine(text, " 0E3 17 01  bCDBLength             06                              "));
    // The 6-byte REQUEST SENSE CDB 03 00 00 00 00 00 also prints reversed. bCDB+ shows the
    // remaining 10 of the 16 CDB bytes, starting at 0xE4 + 6 = 0x0EA.
    EXPECT_TRUE(HasLine(text, " 0E4 18 06  bCDB                   000000000003                    "));
    EXPECT_TRUE(HasLine(text, " 0EA 1E 0A  bCDB+                  00000000000000000000            "));
    // The 10-byte WRITE BUFFER CDB prints byte-reversed.
    EXPECT_TRUE(HasLine(text, " GlO LO Sz  DDFF_SCSI_INST (2 of 3)"));
    EXPECT_TRUE(HasLine(text, " 10C 18 0A  bCDB                   0010000000000000073B            "));
    // 10 CDB bytes at 0x10C plus the 6 bytes of bCDB+ at 0x116 fill the 16-byte CDB area.
    EXPECT_TRUE(HasLine(text, " 116 22 06  bCDB+                  000000000000                    "));
    EXPECT_TRUE(HasLine(text, " GlO LO Sz  DDFF_CTRL_INST (3 of 3)"));
    EXPECT_TRUE(HasLine(text, " 11C 00 01  bTag                   43                              "));
    EXPECT_TRUE(HasLine(text, " 130 14 03  bReserved020           000000                          "));
    EXPECT_TRUE(HasLine(text, " 134 18 01  bCommand               02                              "));
    // The 15 parameter bytes run from 0x135 to 0x143, the last byte of the 40-byte record at
    // 0x11C.
    EXPECT_TRUE(HasLine(text, " 135 19 0F  bParameters            000000000000000000000000000000  "));
    // The data area is not printed.
    EXPECT_EQ(Lines(text).back(), " 135 19 0F  bParameters            000000000000000000000000000000  ");
    // A copy of exactly the image's size must produce the same text, so the dump reads nothing
    // beyond the length it is given.
    EXPECT_EQ(DumpExact(image, image.size()), text);

    // The builder's own buffer.
    VCMuvra::MuvraDump own;
    // A VCMuvra that has built nothing has no buffer, so its own Dump reports that instead of
    // printing blocks.
    VCMuvra empty;
    empty.Dump(own);
    EXPECT_NE(own.GetText().find("No resident buffer to dump"), std::string::npos);
}

TEST(MuvraDump, ResidentForm)
{
    const std::vector<unsigned char> image = SampleImage();
    // Bytes 48 to 203 are the status and request blocks without the header, 156 bytes. The dump
    // still labels the rows with image offsets 0x030 and 0x05C.
    const std::vector<unsigned char> reply(image.begin() + 48, image.begin() + 204);
    const std::string text = DumpExact(reply, reply.size());
    EXPECT_EQ(text.find("DDFF_HEADER"), std::string::npos);
    EXPECT_TRUE(HasLine(text, " 030 00 04  dwFixedSize            0000002C                        "));
    EXPECT_TRUE(HasLine(text, " 05C 00 04  dwFixedSize            00000070                        "));
    EXPECT_EQ(text.find("DDFF_SCSI_INST"), std::string::npos);

    // A longer buffer is read as 156 bytes only.
    std::vector<unsigned char> longer(image.begin() + 48, image.end());
    // The extra instruction and data bytes after the request block are ignored, so the text is
    // unchanged.
    EXPECT_EQ(DumpExact(longer, longer.size()), text);
    // A shorter one ends at the block it cannot hold.
    const std::string truncated = DumpExact(reply, 150);
    EXPECT_NE(truncated.find("Truncated DDFF_REQUEST"), std::string::npos);
    EXPECT_NE(DumpExact(reply, 3).find("Truncated DDFF_STATUS"), std::string::npos);
}

TEST(MuvraDump, TruncatedImages)
{
    const std::vector<unsigned char> image = SampleImage();
    // 100 bytes cover the 48-byte header and the status block (up to 92), but not the request
    // block, which needs up to 204.
    const std::string at100 = DumpExact(image, 100);
    EXPECT_NE(at100.find("DDFF_HEADER"), std::string::npos);
    EXPECT_NE(at100.find("DDFF_STATUS"), std::string::npos);
    EXPECT_EQ(Lines(at100).back().substr(4), ":os_common\\flash\\muvra\\vcMuvra:VelaComponent::VCMuvra::dump "
                                             "Truncated DDFF_REQUEST");

    // 40 bytes are fewer than the 48-byte header, so the output is only the leading blank line and
    // the truncation message.
    const std::vector<std::string> at40 = Lines(DumpExact(image, 40));
    ASSERT_EQ(at40.size(), 2u);
    EXPECT_NE(at40[1].find(" Truncated DDFF_HEADER"), std::string::npos);

    // Room for two instructions of three.
    const std::string at290 = DumpExact(image, 290);
    EXPECT_NE(at290.find("(2 of 3)"), std::string::npos);
    EXPECT_EQ(at290.find("(3 of 3)"), std::string::npos);
    EXPECT_NE(Lines(at290).back().find(" Missing or truncated DDFF instruction"), std::string::npos);
}

TEST(MuvraDump, UnrecognizedInstruction)
{
    std::vector<unsigned char> image = SampleImage();
    // Overwrites the tag byte of the second record, so the dump prints the first record and then
    // stops at the second.
    image[204 + 40] = 0x7A;
    const std::string text = DumpExact(image, image.size());
    EXPECT_NE(text.find("(1 of 3)"), std::string::npos);
    EXPECT_EQ(text.find("(2 of 3)"), std::string::npos);
    EXPECT_NE(Lines(text).back().find(" Unrecognized instruction opcode 7A"), std::string::npos);
}

TEST(MuvraDump, FieldsThatLieAboutSizesNeverLeadPastTheBuffer)
{
    const std::vector<unsigned char> image = SampleImage();
    struct Case {
        std::size_t offset;
        uint32_t value;
    };
    // Offsets are image offsets: 4 is the header size, 48 the status size and 92 the request size.
    // 92 plus 104, 108 and 100 are the request block's instruction count, instruction size and
    // instruction offset.
    const Case cases[] = {
        {4, 8},                                          // header size smaller than the header
        {48, 4},                                         // status size smaller than the block
        {92, 8},                                         // request size smaller than the block
        {92, 0xFFFFFFF0},                                // request size huge
        {92 + 104, 0xFFFFFFFF},                          // instruction count huge
        {92 + 108, 0},                                   // instruction size 0
        {92 + 108, 0x7FFFFFFF},                          // instruction size huge
        {92 + 100, 0x40000000},                          // instruction table far away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<unsigned char> bad = image;
        VelaComponent::Ddff::Store32(bad.data() + c.offset, c.value);
        const std::string text = DumpExact(bad, bad.size());
        // Each damaged size must still produce some text without reading past the exact-size copy.
        EXPECT_FALSE(text.empty());
    }

    // The CDB length byte is taken at most as 16.
    std::vector<unsigned char> longCdb = image;
    // Byte 23 of the first record is its CDB length. 200 is read as 16, so bCDB covers 0x0E4 to
    // 0x0F3 and bCDB+ is left at 0x0F4 with size zero.
    longCdb[204 + 23] = 200;
    EXPECT_TRUE(HasLine(DumpExact(longCdb, longCdb.size()),
                        " 0F4 28 00  bCDB+                                                  "));

    // Random damage of every kind, at every length.
    std::mt19937 random(12345);
    // The fixed seed makes the 1500 rounds repeatable. Each round changes 1 to 6 random bytes and
    // dumps a random length from 1 to the full size; only sanitizer errors or crashes can fail
    // here.
    for (int round = 0; round < 1500; ++round) {
        std::vector<unsigned char> bad = image;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            bad[random() % bad.size()] = static_cast<unsigned char>(random());
        }
        DumpExact(bad, 1 + random() % bad.size());
    }
}

} // namespace
