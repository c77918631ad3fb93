// The library's deferred-update image builder and its text dump: the image
// layout and programs for the drive of the simulated array controller (its
// inquiries answer as an SPC-4 SAS drive), the texts of the request block,
// the 24-bit CDB field limits, every CRC against zlib, and dumps of whole,
// bare and truncated buffers.
#include "storage_library/operations/muvra.h"

#include "deferredUpdateDrive.h"
#include "maintenanceTree.h"
#include "storage_library/operations/muvraDump.h"
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using maintenance_test::MaintenanceTree;
using PhysicalDriveMuvra = Operations::PhysicalDriveWriteDeferredUpdate::PhysicalDriveMuvra;

// Reads a 32-bit little-endian value byte by byte, whatever the host order; bytes 10 20 30 40 give
// 0x40302010.
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// zlib's CRC-32 seeded with 0 is the reference every image CRC is compared with; the length is
// narrowed to uInt.
uint32_t ZlibCrc(const unsigned char* data, std::size_t length)
{
    return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(length)));
}

// Each byte is i * 7 + 3 modulo 256, so neighbouring bytes differ and a shifted copy is caught: i
// = 0, 1 and 37 give 3, 10 and 6 (262 - 256).
std::vector<unsigned char> Pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return bytes;
}

// Read access to a built image.
struct Image {
    // The image as copied out of the builder; callers keep every offset inside it.
    std::vector<unsigned char> bytes;

    uint32_t U32(std::size_t offset) const { return Le32(bytes.data() + offset); }
    std::string Text(std::size_t offset, std::size_t width) const
    {
        // Returns exactly width bytes, embedded NULs included, which is how the tests compare
        // NUL-padded fields.
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, width);
    }
    // The instruction count lies 104 bytes into the request block, which starts at byte 92, after
    // the 48-byte header and the 44-byte status block.
    uint32_t Count() const { return U32(92 + 104); }
    // Records start at 204, right after the 112-byte request block, and are 40 bytes each; record
    // 3 starts at 204 + 120 = 324.
    const unsigned char* Record(std::size_t i) const { return bytes.data() + 204 + 40 * i; }
    // "S03 S3B C01 ...": per instruction its tag and its CDB's or command's
    // first byte.
    std::string Program() const
    {
        std::string text;
        for (std::size_t i = 0; i < Count(); ++i) {
            // An item is at most a blank, the tag and two hex digits, so 8 bytes with the
            // terminator suffice.
            char item[8];
            // Byte 0 of a record is its tag and byte 24 the opcode or command, so a REQUEST SENSE
            // record prints "S03" and a control record with command 1 prints "C01".
            std::snprintf(item, sizeof(item), "%s%c%02X", i == 0 ? "" : " ", Record(i)[0], Record(i)[24]);
            text += item;
        }
        return text;
    }
    // The WRITE BUFFER download pieces: (offset, length) from the CDB, checked
    // against the record's data fields.
    std::vector<std::pair<uint32_t, uint32_t>> Pieces() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
        for (std::size_t i = 0; i < Count(); ++i) {
            const unsigned char* r = Record(i);
            // Keeps only SCSI WRITE BUFFER (3Bh) records and skips those with mode 0Fh, the
            // activation step, which carries no data piece.
            if (r[0] != 'S' || r[24] != 0x3B || r[25] == 0x0F) {
                continue;
            }
            // The CDB holds the buffer offset and length as 24-bit big-endian fields in CDB bytes
            // 3-5 and 6-8 (record bytes 27-29 and 30-32). The record repeats them little-endian at
            // bytes 8 and 12.
            const uint32_t offset = (r[27] << 16) | (r[28] << 8) | r[29];
            const uint32_t length = (r[30] << 16) | (r[31] << 8) | r[32];
            EXPECT_EQ(Le32(r + 8), offset);
            EXPECT_EQ(Le32(r + 12), length);
            pieces.emplace_back(offset, length);
        }
        return pieces;
    }
    // Every CRC of the header against zlib's.
    void ExpectCrcsMatchZlib() const
    {
        // The header CRC covers bytes 12-47 and the status CRC the 44 bytes at 48. The request CRC
        // covers the length stored at 28, and the data CRC the span named by the offset at 36 and
        // the size at 40. With no firmware that span is empty, and zlib then gives 0.
        const unsigned char* b = bytes.data();
        EXPECT_EQ(U32(8), ZlibCrc(b + 12, 36)) << "header";
        EXPECT_EQ(U32(20), ZlibCrc(b + 48, 44)) << "status";
        EXPECT_EQ(U32(32), ZlibCrc(b + 92, U32(28))) << "request";
        EXPECT_EQ(U32(44), ZlibCrc(b + U32(36), U32(40))) << "data";
    }
};

class MuvraBuilder : public MaintenanceTree {
protected:
    // Gives the array drive the inquiry answers of a SAS drive before any test builds an image.
    MuvraBuilder()
    {
        deferred_update_test::DescribeSasDrive(drive);
    }

    // Overwrites one text attribute of the array drive; tests use it to change protocol, model,
    // serial and revision between builds.
    void Set(const char* name, const std::string& value) { deferred_update_test::SetText(drive, name, value); }

    // Builds with the array drive and checks the invariants every test relies on. The CRCs must
    // match, and the request size must be 112 + 40 per instruction. The total must be 204 + 40 per
    // instruction + firmware, with the firmware copied verbatim at the data offset (92 plus the
    // request size). Empty firmware is passed as a null pointer with size 0. The fifth argument is
    // always false here.
    Image Build(std::size_t firmwareSize, uint8_t mode, uint32_t transferSize = 32768)
    {
        firmware = Pattern(firmwareSize);
        // A fresh builder per call, so nothing from an earlier build remains.
        PhysicalDriveMuvra builder;
        EXPECT_TRUE(builder.build(drive, firmware.empty() ? nullptr : firmware.data(),
                                  static_cast<uint32_t>(firmware.size()), mode, false, transferSize));
        // The bytes are copied out so the image stays valid after the builder is destroyed at
        // return.
        Image image{std::vector<unsigned char>(builder.buffer(), builder.buffer() + builder.bufferSize())};
        image.ExpectCrcsMatchZlib();
        EXPECT_EQ(image.U32(28), 112 + 40 * image.Count());
        EXPECT_EQ(image.Count(), builder.instructionCount());
        EXPECT_EQ(image.bytes.size(), 204 + 40 * image.Count() + firmwareSize);
        if (firmwareSize != 0) {
            EXPECT_EQ(image.U32(36), 92 + image.U32(28));
            EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image.bytes.begin() + image.U32(36)));
        }
        return image;
    }

    // Kept in the fixture so the last build's firmware can still be compared after Build returns.
    std::vector<unsigned char> firmware;
};

// The request date (year, month 1-12, day) and time (hour, minute, second)
// of a status block stamped at `when`, as the C library's local calendar
// gives them.
std::pair<uint32_t, uint32_t> RequestStamp(std::time_t when)
{
    // Packs year << 16 | month << 8 | day and hour << 16 | minute << 8 | second from localtime_r,
    // whose tm_year counts from 1900 and tm_mon from 0. For 13:05:09 the time word is 0x000D0509.
    std::tm local{};
    localtime_r(&when, &local);
    const uint32_t date = (static_cast<uint32_t>(local.tm_year + 1900) << 16) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 8) | static_cast<uint32_t>(local.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 16) | (static_cast<uint32_t>(local.tm_min) << 8) |
                          static_cast<uint32_t>(local.tm_sec);
    return {date, time};
}

TEST_F(MuvraBuilder, SasModeSevenImageLayout)
{
    // Two readings bracket the build, so a second boundary falling during it does not fail the
    // test.
    const std::time_t before = std::time(nullptr);
    const Image image = Build(40000, 7);
    const std::time_t after = std::time(nullptr);
    // The request's date and time: the clock read while the image was built.
    const std::pair<uint32_t, uint32_t> stamped{image.U32(60), image.U32(64)};
    EXPECT_TRUE(stamped == RequestStamp(before) || stamped == RequestStamp(after))
        << std::hex << stamped.first << " " << stamped.second << " vs " << RequestStamp(before).first << " "
        << RequestStamp(before).second;
    // 204 fixed bytes plus 8 records of 40 plus 40000 firmware bytes: 204 + 320 + 40000 = 40524.
    EXPECT_EQ(image.bytes.size(), 40524u);
    EXPECT_EQ(image.Program(), "S03 S3B S3B C01 C02 C01 S1B S00");
    // 40000 bytes cut by the default transfer size of 32768 leave a second piece of 7232.
    EXPECT_EQ(image.Pieces(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 32768}, {32768, 7232}}));
    // Header constants, sizes and offsets.
    EXPECT_EQ(image.Text(0, 4), "rBlC");
    // Matched with at by index: the request size is 112 + 8 * 40 = 432, and the data starts at 204
    // + 320 = 524.
    const std::vector<uint32_t> header = {48, 48, 44, 92, 112 + 8 * 40, 204 + 8 * 40, 40000};
    const std::vector<std::size_t> at = {4, 12, 16, 24, 28, 36, 40};
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(image.U32(at[i]), header[i]) << "header field at " << at[i];
    }
    // Status block: size, status 1, the old revision; request block texts.
    EXPECT_EQ(image.U32(48), 44u);
    EXPECT_EQ(image.U32(56), 1u);
    EXPECT_EQ(image.Text(76, 4), "ZVS4");
    EXPECT_EQ(image.U32(92), 112u);
    EXPECT_EQ(image.U32(96), 4u) << "the same version, no caller flag";
    EXPECT_EQ(image.Text(100, 32), "KIVOAPI 4.10.43.0               ");
    EXPECT_EQ(image.Text(132, 4) + image.Text(136, 4) + image.Text(140, 4), "ZVS4ZVS40101");
    EXPECT_EQ(image.Text(144, 8) + image.Text(152, 16), "VELA    TOVRIN600SAS    ");
    EXPECT_EQ(image.Text(168, 4), "ZVS4");
    EXPECT_EQ(image.Text(172, 20), std::string(10, ' ') + "SN0001" + std::string(4, '\0'));
    EXPECT_EQ(image.U32(192), 112u);
    EXPECT_EQ(image.U32(200), 40u);
    // The REQUEST SENSE, a download, the 10 s sleep and the restart records.
    const unsigned char* sense = image.Record(0);
    // Byte 23 holds the CDB length: 6 for this REQUEST SENSE, 10 for the WRITE BUFFER below.
    EXPECT_EQ(std::vector<unsigned char>(sense, sense + 4), (std::vector<unsigned char>{'S', 60, 1, 0}));
    EXPECT_EQ(sense[23], 6);
    const unsigned char* download = image.Record(1);
    EXPECT_EQ(Le32(download + 4), 4u);
    // After the opcode come mode 7, a zero offset, and a length of 00 80 00 = 32768 in record
    // bytes 30-32.
    EXPECT_EQ(std::vector<unsigned char>(download + 23, download + 40),
              (std::vector<unsigned char>{10, 0x3B, 7, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}));
    const unsigned char* sleep = image.Record(3);
    // The control record's byte 23 gives 3 payload bytes: command 1 and the little-endian 0x2710 =
    // 10000, the 10 s sleep in milliseconds.
    EXPECT_EQ(std::vector<unsigned char>(sleep + 23, sleep + 28), (std::vector<unsigned char>{3, 1, 0x10, 0x27, 0}));
    EXPECT_EQ(image.Record(4)[23], 1) << "bus device reset: the command byte only";
    const unsigned char* start = image.Record(6);
    EXPECT_EQ(start[16] | (start[17] << 8), 120);
    EXPECT_EQ(start[18] | (start[19] << 8), 500);
    // CDB byte 4 sits at record byte 28, and its value 01h sets the start bit.
    EXPECT_EQ(start[28], 0x01) << "START STOP UNIT: start";
}

TEST_F(MuvraBuilder, ProgramsByModeAndProtocol)
{
    struct Case {
        const char* name;
        uint8_t mode;
        std::size_t size;
        uint32_t transfer;
        bool sata;
        const char* program;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
    };
    // Mode 7's program has a C02 step; mode 5 keeps it, while mode 14, mode EFh and a SATA drive
    // have none. Mode 14 instead adds an activation WRITE BUFFER after the pieces.
    const Case cases[] = {
        {"mode 5 sends the whole firmware", 5, 100000, 32768, false, "S03 S3B C01 C02 C01 S1B S00", {{0, 100000}}},
        {"mode 14 activates with mode 0Fh", 14, 40000, 32768, false, "S03 S3B S3B S3B C01 S1B S00",
         {{0, 32768}, {32768, 7232}}},
        {"mode EFh cuts by the transfer size", 0xEF, 100000, 65536, false, "S03 S3B S3B C01 S1B S00",
         {{0, 65536}, {65536, 34464}}},
        {"a SATA drive gets no activation step", 7, 1000, 32768, true, "S03 S3B C01 S1B S00", {{0, 1000}}},
        {"no firmware: no download", 7, 0, 32768, false, "S03 C01 C02 C01 S1B S00", {}},
    };
    for (const Case& c : cases) {
        Set(ATTR_NAME_PROTOCOL, c.sata ? ATTR_VALUE_PROTOCOL_SATA : ATTR_VALUE_PROTOCOL_SAS);
        const Image image = Build(c.size, c.mode, c.transfer);
        EXPECT_EQ(image.Program(), c.program) << c.name;
        EXPECT_EQ(image.Pieces(), c.pieces) << c.name;
        EXPECT_EQ(image.U32(40), c.size) << c.name;
        // Request bytes 140-143 depend only on the protocol: "0101" for SAS, "0102" for SATA.
        EXPECT_EQ(image.Text(140, 4), c.sata ? "0102" : "0101") << c.name;
        for (std::size_t i = 0; i < image.Count(); ++i) {
            const unsigned char* r = image.Record(i);
            // Every download record carries the caller's mode unchanged, EFh included.
            if (r[0] == 'S' && r[24] == 0x3B && r[25] != 0x0F) {
                EXPECT_EQ(r[25], c.mode) << c.name << ": the mode byte goes into the CDB whole";
            }
        }
    }
    // The mode-5 piece length fills the 24-bit field: 01 86 A0.
    const Image whole = Build(100000, 5);
    EXPECT_EQ(std::vector<unsigned char>(whole.Record(1) + 30, whole.Record(1) + 33),
              (std::vector<unsigned char>{0x01, 0x86, 0xA0}));
    EXPECT_EQ(whole.U32(36), 92u + whole.U32(28));
    const Image empty = Build(0, 7);
    // Without firmware the data offset is 0 rather than pointing past the request.
    EXPECT_EQ(empty.U32(36), 0u) << "no data offset without firmware";
    const Image activation = Build(40000, 14);
    // The activation record has mode 0Fh and an all-zero offset and length.
    EXPECT_EQ(std::vector<unsigned char>(activation.Record(3) + 23, activation.Record(3) + 35),
              (std::vector<unsigned char>{10, 0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Le32(activation.Record(3) + 4), 4u);
}

TEST_F(MuvraBuilder, RequestTextsAreCutAndPadded)
{
    struct Case {
        const char* model;
        const char* serial;
        const char* revision;
        std::string vendorAndProduct;
        std::string serialField;
        std::string oldRom;
        std::string revisionField;
    };
    // The model's first 24 characters fill vendor (8) and product (16); the rest of product is
    // NUL-padded, and an empty model gives 8 blanks. A serial up to 16 characters is right-aligned
    // with blanks and followed by 4 NULs; a longer one fills all 20 bytes. The revision is trimmed
    // and cut to 4. It is blank-padded in the request fields but NUL-padded in the status block's
    // old revision.
    const Case cases[] = {
        {"VELATO06", "0123456789", "ZV3", "VELATO06" + std::string(16, '\0'),
         std::string(6, ' ') + "0123456789" + std::string(4, '\0'), std::string("ZV3") + '\0', "ZV3 "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "S", "  ZVS7  ", "ABCDEFGHIJKLMNOPQRSTUVWX",
         std::string(15, ' ') + "S" + std::string(4, '\0'), "ZVS7", "ZVS7"},
        {"", "0123456789ABCDEFGHIJKL", "12345", std::string(8, ' ') + std::string(16, '\0'), "0123456789ABCDEFGHIJ",
         "1234", "1234"},
    };
    for (const Case& c : cases) {
        Set(ATTR_NAME_DRIVE_MODEL, c.model);
        Set(ATTR_NAME_SERIAL_NUMBER, c.serial);
        Set(ATTR_NAME_FIRMWARE_REVISION, c.revision);
        const Image image = Build(512, 14);
        EXPECT_EQ(image.Text(144, 24), c.vendorAndProduct) << c.model;
        EXPECT_EQ(image.Text(172, 20), c.serialField) << c.serial;
        EXPECT_EQ(image.Text(76, 4), c.oldRom) << c.revision;
        EXPECT_EQ(image.Text(168, 4), c.revisionField) << c.revision;
        EXPECT_EQ(image.Text(132, 8), c.revisionField + c.revisionField) << c.revision;
        // The version word at 96 stays 4 whatever the revision text.
        EXPECT_EQ(image.U32(96), 4u) << c.revision;
    }
}

TEST_F(MuvraBuilder, PiecesThatWouldWrapTheCdbFieldsAreRefused)
{
    struct Case {
        uint32_t size;
        uint8_t mode;
        uint32_t transfer;
        bool fits;
    };
    // Every piece's offset and length must fit in 24 bits. Mode 5 sends one piece, so the size
    // itself must not exceed 0xFFFFFF. Other modes cut by the transfer size, which must be nonzero
    // unless there is no firmware. 0x1000000 cut by 0x8000 ends with a piece at 0xFF8000 and fits.
    const Case cases[] = {
        {0, 7, 0, true},
        {100, 7, 0, false},                   // a transfer size of 0 cannot cut
        {100, 5, 0, true},                    // mode 5 sends it whole
        {0xFFFFFF, 5, 0, true},
        {0x1000000, 5, 0, false},
        {0x1000000, 10, 0, false},
        {0x1000000, 7, 0x8000, true},         // last offset 0xFF8000
        {0x1000001, 7, 0x8000, false},        // last offset 0x1000000
        {0xFFFFFF, 7, 0xFFFFFF, true},
        {0x1000000, 7, 0x1000000, false},     // one piece of 2^24 bytes
        {0xFFFFFFFF, 0xEF, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Muvra::fitsCdbFields(c.size, c.mode, c.transfer), c.fits)
            << c.size << " mode " << unsigned(c.mode) << " transfer " << c.transfer;
    }
    // A refused build leaves no image.
    std::vector<unsigned char> bytes(0x1000001, 1);
    PhysicalDriveMuvra builder;
    EXPECT_FALSE(builder.build(drive, bytes.data(), static_cast<uint32_t>(bytes.size()), 7, false, 0x8000));
    // After a refusal the size, buffer and count all read as empty.
    EXPECT_EQ(builder.bufferSize(), 0u);
    EXPECT_EQ(builder.buffer(), nullptr);
    EXPECT_EQ(builder.instructionCount(), 0u);
}

// ----- the text dump

const std::string kRuler = "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 | ";
const std::string kDashes = "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | ";

TEST(MuvraDump, HexBlocksListRowsFromTheHighestOffset)
{
    std::vector<unsigned char> bytes(16);
    for (unsigned i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    // The ruler labels columns 0F down to 00, so each row prints its bytes highest first, then its
    // offset in hex, then a text column where these non-printable bytes show as dots.
    EXPECT_EQ(hexDumpReversed(bytes.data(), bytes.size()),
              kRuler + "  | 0123456789ABCDEF\n" + kDashes + "- | ----------------\n" +
                  "0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00 | 0 | ................\n");

    // 44 bytes make two full rows and a partial row of 12 bytes at offset 20h.
    const std::string status(44, 'a');
    const std::string text = hexDumpReversed(reinterpret_cast<const unsigned char*>(status.data()), status.size());
    // The partial row right-aligns its 12 bytes behind 12 blanks (3 per missing byte) and pads its
    // text column with 4 blanks.
    const std::string last = std::string(12, ' ') + "61 61 61 61 61 61 61 61 61 61 61 61 | 20 | aaaaaaaaaaaa    \n";
    // With two-digit offsets the ruler's offset column widens by one, "   | " against "  | " for a
    // single row; that title line is 3 + 2 + 16 + 1 = 22 characters.
    EXPECT_EQ(text.substr(0, kRuler.size() + 22), kRuler + "   | 0123456789ABCDEF\n");
    // The partial row at 20h must be the last line of the dump.
    EXPECT_EQ(text.size() - text.rfind(last), last.size()) << text;
    EXPECT_NE(text.find("| 10 | "), std::string::npos);
    // A null buffer or a zero length gives an empty string.
    EXPECT_EQ(hexDumpReversed(nullptr, 4), "");
    EXPECT_EQ(hexDumpReversed(bytes.data(), 0), "");
}

TEST_F(MuvraBuilder, DumpsOfWholeBareAndTruncatedBuffers)
{
    // Mode 14 without firmware: five instructions.
    const Image image = Build(0, 14);
    ASSERT_EQ(image.Count(), 5u);
    const std::string whole = dumpDeferredUpdateImage(image.bytes.data(), image.bytes.size());
    // rfind(x, 0) == 0 checks a prefix: the dump opens with the header title and the ruler.
    EXPECT_EQ(whole.rfind("Muvra Header:\n" + kRuler, 0), 0u);
    for (const char* label : {"\nMuvra Status:\n", "\nMuvra Request:\n", "\nMuvra Instructions:\n",
                              "SCSI Instruction (1/5):\n", "SCSI Instruction (2/5):\n", "CTRL Instruction (3/5):\n",
                              "SCSI Instruction (5/5):\n"}) {
        EXPECT_NE(whole.find(label), std::string::npos) << label;
    }
    EXPECT_EQ(whole.find("<TRUNCATED>"), std::string::npos);
    PhysicalDriveMuvra builder;
    // Rebuilt from the same drive, mode and empty firmware as image; only the dump's size is
    // compared.
    builder.build(drive, nullptr, 0, 14, false, 32768);
    EXPECT_EQ(builder.dump().size(), whole.size()) << "the object renders its own image";

    // The request claims five instructions, the buffer holds three.
    const std::string cut = dumpDeferredUpdateImage(image.bytes.data(), 204 + 3 * 40);
    EXPECT_NE(cut.find("CTRL Instruction (3/5):\n"), std::string::npos);
    EXPECT_EQ(cut.find("(4/5)"), std::string::npos);
    // <TRUNCATED> ends the dump, right after the third record.
    EXPECT_EQ(cut.size() - cut.rfind("<TRUNCATED>"), std::string("<TRUNCATED>").size());

    // The controller's status record: no header, no instructions.
    const std::string bare = dumpDeferredUpdateImage(image.bytes.data() + 48, 156);
    EXPECT_EQ(bare.rfind("Muvra Header:\nN/A\n\nMuvra Status:\n" + kRuler, 0), 0u);
    EXPECT_EQ(bare.find("Instructions"), std::string::npos);
    EXPECT_NE(bare.find("ZVS4"), std::string::npos);

    // Buffers shorter than their fixed blocks show what they hold (the
    // sanitizer sees every byte read).
    for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(60), std::size_t(100), std::size_t(203)}) {
        std::vector<unsigned char> head(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        const std::string text = dumpDeferredUpdateImage(head.empty() ? nullptr : head.data(), head.size());
        EXPECT_NE(text.find("<TRUNCATED>"), std::string::npos) << size;
        EXPECT_EQ(text.find("Instructions"), std::string::npos) << size;
    }
    // At 100 bytes the 48-byte header is whole, so the dump shows it instead of N/A.
    EXPECT_EQ(dumpDeferredUpdateImage(image.bytes.data(), 100).find("N/A"), std::string::npos)
        << "the signature still names a header";

    // Records of size 0 with an unknown tag and a huge count end at once.
    std::vector<unsigned char> odd(image.bytes);
    odd[204] = 'X';
    odd[92 + 104] = 0xFF;
    odd[92 + 105] = 0xFF;
    odd[92 + 106] = 0xFF;
    odd[92 + 107] = 0x7F;
    std::fill(odd.begin() + 92 + 108, odd.begin() + 92 + 112, 0);
    EXPECT_EQ(dumpDeferredUpdateImage(odd.data(), odd.size()).find("Instruction ("), std::string::npos);
}

} // namespace
