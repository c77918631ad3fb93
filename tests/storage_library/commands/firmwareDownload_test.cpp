// The firmware downloads of the SCSI family: WRITE BUFFER segments (against
// sg_write_buffer), DOWNLOAD MICROCODE segments, the enclosure download's
// lock, pauses and retries, and S-record images made by srec_cat.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "storage_library/commands/ataDownloadMicrocode.h"
#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/commands/srecordImage.h"
#include "tests/fixtures/sgTools.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

namespace {

using Interface::SysMod::Command::EnTransferDirection;
using testing_support::FixedSense;
using testing_support::ScriptedReply;
using testing_support::ScriptedScsiDevice;
using Vec = std::vector<uint8_t>;

// Fills an image with a pattern so that a segment sent from the wrong offset shows as a data
// mismatch.
Vec PatternImage(size_t size)
{
    Vec image(size);
    for (size_t i = 0; i < size; ++i) {
        // Without the i / 251 term the byte would repeat every 256 positions; with it, position
        // 251 gives (1757 + 1) mod 256 = 222 instead of 1757 mod 256 = 221.
        image[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return image;
}

// Parses each recorded CDB into the fields sgtools reads from sg_write_buffer output, so both
// lists compare directly.
std::vector<sgtools::WriteBufferCommand> SentSegments(const ScriptedScsiDevice& device)
{
    std::vector<sgtools::WriteBufferCommand> segments;
    for (const auto& send : device.sends) {
        segments.push_back(sgtools::FieldsOf(send.cdb.data()));
    }
    return segments;
}

// The image is sent in order, each segment's data being the image at its offset.
void ExpectDataFollowsTheImage(const ScriptedScsiDevice& device, const Vec& image)
{
    Vec joined;
    for (const auto& send : device.sends) {
        const auto fields = sgtools::FieldsOf(send.cdb.data());
        // Each segment's offset must equal the number of bytes sent before it, so there are no
        // gaps, overlaps or reordering.
        EXPECT_EQ(joined.size(), fields.offset);
        // The data buffer must point into the caller's image at the segment's offset, not at a
        // copy of it.
        EXPECT_EQ(image.data() + fields.offset, send.dataBuffer);
        EXPECT_EQ(EnTransferDirection::Out, send.direction);
        joined.insert(joined.end(), send.dataOut.begin(), send.dataOut.end());
    }
    // The concatenated segments must reproduce the whole image exactly, which also checks that the
    // last segment carries the remainder.
    EXPECT_EQ(image, joined);
}

struct SegmentCase {
    // True builds the enclosure command, false the drive command.
    bool enclosure;
    uint32_t mode;
    uint32_t size;
    // The bytes per segment, passed to the tool as --bpw except in modes 4 and 5.
    uint32_t segmentSize;
    uint8_t bufferId;
};

TEST(FirmwareDownloadTest, WriteBufferSegmentsMatchSgWriteBuffer)
{
    SKIP_WITHOUT_TOOL("sg_write_buffer");
    // The virtual clock lets any pauses the downloads take pass without real waiting.
    platform::ScopedVirtualClock clock;
    const SegmentCase cases[] = {
        {false, 7, 10000, 4096, 0},  {false, 14, 8192, 4096, 2},   {false, 1, 100000, 32768, 0},
        {false, 6, 5000, 512, 3},    {false, 5, 10000, 4096, 0},   {false, 4, 70000, 512, 1},
        {true, 7, 10000, 4096, 0},   {true, 14, 65536, 32768, 0},  {true, 1, 4095, 4096, 0},
        {true, 5, 12345, 4096, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.enclosure ? "enclosure" : "drive") << " mode " << c.mode << " size "
                                          << c.size << " segment " << c.segmentSize);
        const Vec image = PatternImage(c.size);
        ScriptedScsiDevice device;
        std::unique_ptr<ScsiCommand> command;
        if (c.enclosure) {
            command = std::make_unique<FlashSESFirmware>(c.mode, image.data(), c.size, c.segmentSize, c.bufferId);
        } else {
            command = std::make_unique<FlashPhysicalDriveFirmware>(c.mode, image.data(), c.size, c.segmentSize,
                                                                   c.bufferId);
        }
        ASSERT_TRUE(command->execute(device));
        ExpectDataFollowsTheImage(device, image);

        // For modes 4 and 5 the tool is run without a per-write size, so for these modes the
        // command's sends must match what the tool does with the whole file.
        const bool whole = c.mode == 4 || c.mode == 5;
        // Only the CDBs are compared with the tool's output, so a zero-filled file of the same
        // size is enough; the data itself is checked by ExpectDataFollowsTheImage.
        const std::string file = sgtools::ZeroFile(c.size);
        const std::string output = sgtools::Run(
            "sg_write_buffer --dry-run -vv --mode=" + std::to_string(c.mode) + " --id=" + std::to_string(c.bufferId) +
            (whole ? std::string() : " --bpw=" + std::to_string(c.segmentSize)) + " --in=" + file + " /dev/null");
        std::remove(file.c_str());
        const auto tool = sgtools::WriteBufferCommands(output);
        ASSERT_FALSE(tool.empty()) << output;
        // Tool and command must agree on every segment's fields, in order.
        EXPECT_EQ(tool, SentSegments(device));
    }
}

TEST(FirmwareDownloadTest, ActivationWithoutImageSendsNoData)
{
    ScriptedScsiDevice device;
    // Mode 15 with no image activates firmware; the drive command accepts a segment size of 0
    // here, while the enclosure command below is given 4096.
    FlashPhysicalDriveFirmware drive(15, nullptr, 0, 0, 0);
    ASSERT_TRUE(drive.execute(device));
    FlashSESFirmware enclosure(15, nullptr, 0, 4096, 0);
    ASSERT_TRUE(enclosure.execute(device));
    ASSERT_EQ(2u, device.sends.size());
    for (const auto& send : device.sends) {
        // The only non-zero CDB byte is the mode, and no data goes with it.
        EXPECT_EQ(Vec({0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}), send.cdb);
        EXPECT_EQ(EnTransferDirection::None, send.direction);
        EXPECT_EQ(nullptr, send.dataBuffer);
    }
    if (sgtools::ToolPresent("sg_write_buffer")) {
        // When sg_write_buffer is installed, its printed CDB for mode 15 must match the recorded
        // one byte for byte.
        EXPECT_EQ(sgtools::PrintedCdb(sgtools::Run("sg_write_buffer -vvv --mode=15 /dev/null")), device.sends[0].cdb);
    }
}

TEST(FirmwareDownloadTest, DownloadMicrocodeSegmentsCountBlocks)
{
    // The image is 3584 bytes, so with 2048-byte segments it goes out as 2048 bytes (4 blocks) and
    // then 1536 bytes (3 blocks).
    const Vec image = PatternImage(3 * 512 + 1024 * 2);
    ScriptedScsiDevice device;
    FlashATAPhysicalDriveFirmware command(0x03, image.data(), static_cast<uint32_t>(image.size()), 2048);
    ASSERT_TRUE(command.execute(device));
    ASSERT_EQ(2u, device.sends.size());
    // CDB byte 6 holds the block count (4) and byte 10 the block offset (0); the second CDB has
    // count 3 at offset 4, since 2048 / 512 = 4.
    EXPECT_EQ(Vec({0x85, 0x0A, 0x06, 0, 0x03, 0, 0x04, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x92, 0}), device.sends[0].cdb);
    EXPECT_EQ(Vec({0x85, 0x0A, 0x06, 0, 0x03, 0, 0x03, 0, 0x00, 0, 0x04, 0, 0x00, 0, 0x92, 0}), device.sends[1].cdb);
    EXPECT_EQ(2048u, device.sends[0].dataLength);
    EXPECT_EQ(1536u, device.sends[1].dataLength);
    EXPECT_EQ(image.data() + 2048, device.sends[1].dataBuffer);

    // Counts and offsets past 255 blocks use the high bytes.
    const Vec large(0x180 * 512 * 2, 0);
    ScriptedScsiDevice second;
    // Each segment is 0x180 = 384 blocks, which does not fit in one byte.
    FlashATAPhysicalDriveFirmware wide(0x0E, large.data(), static_cast<uint32_t>(large.size()), 0x180 * 512);
    ASSERT_TRUE(wide.execute(second));
    ASSERT_EQ(2u, second.sends.size());
    // Count 0x0180 is split into 0x80 at byte 6 and 0x01 at byte 8, and the offset 0x180 into 0x80
    // at byte 10 and 0x01 at byte 12.
    EXPECT_EQ(Vec({0x85, 0x0A, 0x06, 0, 0x0E, 0, 0x80, 0, 0x01, 0, 0x80, 0, 0x01, 0, 0x92, 0}), second.sends[1].cdb);

    // Activation: one command as built, the whole length at offset 0.
    ScriptedScsiDevice third;
    FlashATAPhysicalDriveFirmware activate(0x0F, nullptr, 0, 0);
    ASSERT_TRUE(activate.execute(third));
    ASSERT_EQ(1u, third.sends.size());
    EXPECT_EQ(Vec({0x85, 0x0A, 0x06, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x92, 0}), third.sends[0].cdb);
    // The activation command is expected to be data-out even though it carries no image.
    EXPECT_EQ(EnTransferDirection::Out, third.sends[0].direction);
    if (sgtools::ToolPresent("sg_decode_sense")) {
        EXPECT_EQ("ATA pass-through(16)", sgtools::DecodedName(third.sends[0].cdb.data(), 16));
    }
}

TEST(FirmwareDownloadTest, WhatTheCommandCannotCarryIsRefusedBeforeAnythingIsSent)
{
    // The buffer is static so the lambdas can use it without captures; it holds only 4096 bytes,
    // and nothing reads past it because every case must be refused before any send.
    static unsigned char image[4096];
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ScsiCommand>()> make;
    };
    // Limits: 0x1000000 is 2^24 bytes, too large for a 24-bit field, and 0x10000 blocks is too
    // large for a 16-bit count; the offset cases put the last segment's start past that width.
    const Case cases[] = {
        {"drive, unknown mode", [] { return std::make_unique<FlashPhysicalDriveFirmware>(2, image, 4096, 512, 0); }},
        {"drive, segment size 0", [] { return std::make_unique<FlashPhysicalDriveFirmware>(7, image, 4096, 0, 0); }},
        {"drive, image past 24 bits", [] { return std::make_unique<FlashPhysicalDriveFirmware>(5, image, 0x1000000, 0, 0); }},
        {"drive, segment past 24 bits",
         [] { return std::make_unique<FlashPhysicalDriveFirmware>(7, image, 0x2000000, 0x1000000, 0); }},
        {"drive, offset past 24 bits",
         [] { return std::make_unique<FlashPhysicalDriveFirmware>(14, image, 0x1000001, 0x10000, 0); }},
        {"drive, length without image", [] { return std::make_unique<FlashPhysicalDriveFirmware>(7, nullptr, 4096, 512, 0); }},
        {"write buffer past 24 bits", [] { return std::make_unique<SCSIWriteBuffer>(5, image, 0x1000000, 0); }},
        {"enclosure, unknown mode", [] { return std::make_unique<FlashSESFirmware>(6, image, 4096, 512, 0); }},
        {"enclosure, segment size 0", [] { return std::make_unique<FlashSESFirmware>(14, image, 4096, 0, 0); }},
        {"ATA, unknown subcommand", [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(1, image, 4096, 512); }},
        {"ATA, length not in blocks", [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(7, image, 1000, 1000); }},
        {"ATA, segment not in blocks", [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(3, image, 4096, 1000); }},
        {"ATA, remainder not in blocks", [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(3, image, 4000, 512); }},
        {"ATA, count past 16 bits",
         [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(7, image, 0x10000 * 512, 0x10000 * 512); }},
        {"ATA, offset past 16 bits",
         [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(14, image, 0x10001 * 512, 512); }},
        {"ATA, segment size 0", [] { return std::make_unique<FlashATAPhysicalDriveFirmware>(14, image, 4096, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScsiDevice device;
        auto command = c.make();
        // Refusal means execute fails, the device records no send and the status name is the
        // generic failure.
        EXPECT_FALSE(command->execute(device));
        EXPECT_TRUE(device.sends.empty());
        EXPECT_TRUE(command->hasStatusName());
        EXPECT_STREQ("ATTR_VALUE_STATUS_FAILURE", command->getStatusName());
    }
}

TEST(FirmwareDownloadTest, FirstFailedSegmentEndsTheDownload)
{
    const Vec image = PatternImage(10000);
    ScriptedScsiDevice device;
    // The first segment succeeds; the second gets CHECK CONDITION with an ILLEGAL REQUEST-style
    // key 5 sense.
    device.replies.push_back(ScriptedReply());
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(5, 0x2C, 0)));
    FlashPhysicalDriveFirmware command(7, image.data(), 10000, 4096, 0);
    EXPECT_FALSE(command.execute(device));
    // 10000 bytes in 4096-byte segments would take three sends, so two sends shows the third was
    // never tried.
    EXPECT_EQ(2u, device.sends.size());
    // The ASC reported by the command comes from the failing segment's sense data.
    EXPECT_EQ(0x2C, command.asc());
    // Each segment starts with a fresh 32-byte sense buffer.
    EXPECT_EQ(32u, device.sends[1].senseCapacity);
    EXPECT_TRUE(device.sends[1].senseZeroed);
}

TEST(FirmwareDownloadTest, EnclosureSegmentsPauseAndRetry)
{
    const Vec image = PatternImage(10000);
    {
        platform::ScopedVirtualClock clock;
        ScriptedScsiDevice device;
        // Two UNIT ATTENTIONs and a queue-full on the first segment, then good.
        device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
        device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x2A, 1)));
        ScriptedReply queueFull;
        queueFull.scsiStatus = 0x28;
        device.replies.push_back(queueFull);
        FlashSESFirmware command(7, image.data(), 10000, 4096, 0);
        ASSERT_TRUE(command.execute(device));
        // Three retries of the first segment plus the three segments of 10000 bytes (4096, 4096,
        // 1808) make six sends.
        ASSERT_EQ(6u, device.sends.size());
        EXPECT_EQ(std::vector<uint32_t>({50, 50, 50}), clock.clock().Sleeps()); // queue full, two full segments
        for (size_t i = 0; i < 4; ++i) {
            // The first four sends are the original attempt and its three retries, all at offset
            // 0.
            EXPECT_EQ(0u, sgtools::FieldsOf(device.sends[i].cdb.data()).offset);
        }
    }
    {
        // A failed segment is followed by its pause; its INFORMATION field is kept.
        platform::ScopedVirtualClock clock;
        ScriptedScsiDevice device;
        auto sense = FixedSense(5, 0x2C, 0);
        // 0xF0 is the 0x70 response code with the valid bit set, so bytes 3 to 6 are read as the
        // INFORMATION field.
        sense[0] = 0xF0; // valid INFORMATION
        sense[3] = 0x00;
        sense[4] = 0x01;
        sense[5] = 0x02;
        sense[6] = 0x03;
        device.replies.push_back(ScriptedReply());
        device.replies.push_back(ScriptedReply::CheckCondition(sense));
        FlashSESFirmware command(14, image.data(), 10000, 4096, 0);
        EXPECT_FALSE(command.execute(device));
        EXPECT_EQ(2u, device.sends.size());
        // One pause follows the good first segment and one follows the failed second segment.
        EXPECT_EQ(std::vector<uint32_t>({50, 50}), clock.clock().Sleeps());
        // INFORMATION bytes 00 01 02 03 read big-endian give 0x00010203.
        EXPECT_EQ(0x00010203u, command.getSenseInformation());
        EXPECT_EQ(0x2C, command.asc());
    }
}

// Counts how many enclosure segments are in flight at once.
class OverlapDetectingDevice : public ScriptedScsiDevice {
public:
    // The number of sends in progress on this device right now.
    std::atomic<int> inside{0};
    // The highest value inside has reached.
    std::atomic<int> maximum{0};
    // The number of sends that completed.
    std::atomic<int> count{0};

    bool send(ScsiCommand& command) override
    {
        // Raises maximum to now with a compare-exchange loop, which retries while another thread
        // has changed it.
        const int now = ++inside;
        int seen = maximum.load();
        while (now > seen && !maximum.compare_exchange_weak(seen, now)) {
        }
        // Yielding while inside widens the window in which an overlapping send would be counted.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::yield();
        }
        ++count;
        --inside;
        // Answers good without a script, and sets the sense length to 0 so no sense data is
        // reported.
        auto& request = command.getRequest();
        request.scsiStatus = 0;
        request.senseLength = 0;
        return true;
    }
};

TEST(FirmwareDownloadTest, EnclosureSegmentsOfAllThreadsAreSerialised)
{
    platform::ScopedVirtualClock clock;
    const Vec image = PatternImage(64 * 512);
    // Each thread flashes its own device with a 32768-byte image in 512-byte segments, which is 64
    // segments per thread.
    OverlapDetectingDevice devices[4];
    std::vector<std::thread> threads;
    for (auto& device : devices) {
        threads.emplace_back([&device, &image] {
            FlashSESFirmware command(7, image.data(), static_cast<uint32_t>(image.size()), 512, 0);
            EXPECT_TRUE(command.execute(device));
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    int total = 0;
    for (auto& device : devices) {
        total += device.count;
        // No device may ever have more than one send in progress at once.
        EXPECT_EQ(1, device.maximum.load());
    }
    // Every segment of every thread is sent exactly once: 4 × 64 = 256.
    EXPECT_EQ(4 * 64, total);
}

// Reads a whole file as bytes; a missing file yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An S-record text of the binary made by srec_cat with the given line end.
std::string MakeSRecords(const Vec& binary, const std::string& lineEnd)
{
    // Temporary file names for the binary input and the S-record output of srec_cat.
    const std::string in = sgtools::TestFile(".bin");
    const std::string out = sgtools::TestFile(".srec");
    WriteFile(in, std::string(binary.begin(), binary.end()));
    // -obs=32 puts at most 32 data bytes in each record, giving many short records to split into
    // chunks.
    sgtools::Run("srec_cat " + in + " -binary -o " + out + " -Motorola -obs=32 -line-termination=" + lineEnd);
    const std::string text = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return text;
}

// The binary srec_cat reads back from S-record text (it reads CR-only line
// ends as LF).
Vec ReadBackSRecords(std::string text)
{
    // A text with no LF at all uses CR-only line ends, so its CRs are turned into LFs before
    // srec_cat reads it.
    if (text.find('\n') == std::string::npos) {
        std::replace(text.begin(), text.end(), '\r', '\n');
    }
    const std::string in = sgtools::TestFile(".srec");
    const std::string out = sgtools::TestFile(".bin");
    WriteFile(in, text);
    sgtools::Run("srec_cat " + in + " -Motorola -o " + out + " -binary");
    const std::string binary = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return Vec(binary.begin(), binary.end());
}

TEST(FirmwareDownloadTest, SRecordImagesGoOutInChunksOfWholeRecords)
{
    SKIP_WITHOUT_TOOL("srec_cat");
    const Vec binary = PatternImage(20000);
    for (const char* lineEnd : {"crlf", "nl", "cr"}) {
        // A leading blank line checks that text before the first record is skipped and not sent.
        for (const std::string lead : {"", "\r\n"}) {
            SCOPED_TRACE(::testing::Message() << lineEnd << " lead " << lead.size());
            const std::string text = lead + MakeSRecords(binary, lineEnd);
            // The text must be longer than three chunk targets so that several chunks, and a last
            // shorter one, are exercised.
            ASSERT_GT(text.size(), 3u * SRecordImage::CHUNK_TARGET);
            const Vec image(text.begin(), text.end());
            ScriptedScsiDevice device;
            // Mode 0x10E goes out as mode 14 in every CDB, with the image split into chunks of
            // whole records.
            FlashSESFirmware command(0x10E, image.data(), static_cast<uint32_t>(image.size()), 4096, 0);
            ASSERT_TRUE(command.execute(device));
            ASSERT_GE(device.sends.size(), 3u);
            std::string sent;
            // Offsets count from the start of the given image, so the first chunk starts after the
            // skipped lead.
            uint64_t expectedOffset = lead.size();
            for (const auto& send : device.sends) {
                const auto fields = sgtools::FieldsOf(send.cdb.data());
                EXPECT_EQ(14u, fields.mode);
                EXPECT_EQ(expectedOffset, fields.offset);
                EXPECT_EQ(fields.length, send.dataOut.size());
                ASSERT_FALSE(send.dataOut.empty());
                EXPECT_EQ('S', send.dataOut.front());
                // Whole records: a chunk ends with a line end.
                EXPECT_TRUE(send.dataOut.back() == '\n' || send.dataOut.back() == '\r');
                expectedOffset += fields.length;
                sent.append(send.dataOut.begin(), send.dataOut.end());
            }
            // Every byte after the lead is sent exactly once and in order.
            EXPECT_EQ(text.substr(lead.size()), sent);
            // Every chunk but the last reached the target, and only by its last record.
            for (size_t i = 0; i + 1 < device.sends.size(); ++i) {
                const auto& data = device.sends[i].dataOut;
                EXPECT_GE(data.size(), SRecordImage::CHUNK_TARGET);
                const std::string chunk(data.begin(), data.end());
                // Hex digits never include 'S', so the last 'S' marks the start of the chunk's
                // last record; that record starting below the target means only the record that
                // crossed the target was added.
                const size_t lastRecord = chunk.rfind('S');
                EXPECT_LT(lastRecord, SRecordImage::CHUNK_TARGET);
            }
            // The chunks joined back together must decode to the original binary.
            EXPECT_EQ(binary, ReadBackSRecords(sent));
        }
    }
}

TEST(FirmwareDownloadTest, MalformedSRecordImagesSendNothing)
{
    SKIP_WITHOUT_TOOL("srec_cat");
    const std::string good = MakeSRecords(PatternImage(2000), "nl");
    // The index just after the second LF, which is the first character of the third record.
    const size_t third = good.find('\n', good.find('\n') + 1) + 1;
    std::string flippedDigit = good;
    // Changing a hex digit inside the third record leaves its checksum wrong.
    flippedDigit[third + 10] = flippedDigit[third + 10] == '0' ? '1' : '0';
    std::string notHex = good;
    // A 'G' inside the third record is not a hex digit.
    notHex[third + 8] = 'G';
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"third record without S", good.substr(0, third) + "X" + good.substr(third + 1)},
        {"bad checksum", flippedDigit},
        {"not hexadecimal", notHex},
        {"last record cut short", good.substr(0, good.size() - 5)},
        {"three line ends", good.substr(0, third) + "\n\n" + good.substr(third)},
        {"unknown record type", good.substr(0, third + 1) + "4" + good.substr(third + 2)},
        {"no record", "\r\n"},
        {"trailing blank", good + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec image(c.text.begin(), c.text.end());
        ScriptedScsiDevice device;
        // Each malformed text must be refused whole, before any chunk is sent.
        FlashSESFirmware command(0x107, image.data(), static_cast<uint32_t>(image.size()), 4096, 0);
        EXPECT_FALSE(command.execute(device));
        EXPECT_TRUE(device.sends.empty());
        EXPECT_STREQ("ATTR_VALUE_STATUS_FAILURE", command.getStatusName());
    }
}

} // namespace
