// The sanitize facts of the controller's identify reply, the erase-progress
// record, the sanitize model list and the checks of the reserved
// information sector.
#include "driveInfoFixture.h"

#include "storage_library/operations/driveInfo/sanitize.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using drivetest::Identify;
using Operations::ReservedInformationSector;
using Operations::Sanitize;

// The drive tree gives each Sanitize object a drive device, whose interface the vendor-page decode
// takes into account.
class SanitizeFacts : public drivetest::DriveTree {};

TEST_F(SanitizeFacts, ControllerReplyGivesMethodsLocksAndTimes)
{
    Sanitize sanitize(*driveDevice_);
    Identify identify;
    // Byte 1866 is 0x85 with bit 7 set, which leaves sanitize unsupported even though methods and
    // locks decode from the same reply.
    identify.u8(1866, 0x85).u8(2552, 0x3B).le(1940, 0, 2).le(1942, 77, 2).le(1944, 0xFFFF, 2);
    sanitize.decodeControllerSanitizeInfo(identify.view());
    EXPECT_FALSE(sanitize.sanitizeSupported); // bit 7 set
    EXPECT_TRUE(sanitize.overwriteSupported);
    EXPECT_TRUE(sanitize.cryptoScrambleSupported);
    EXPECT_FALSE(sanitize.blockEraseSupported);
    EXPECT_TRUE(sanitize.freezeLockSupported);
    EXPECT_TRUE(sanitize.antifreezeLockSupported);
    EXPECT_EQ(sanitize.lockState, 2);
    EXPECT_TRUE(sanitize.freezeLockError);
    EXPECT_TRUE(sanitize.antifreezeLockError);
    // With 1940 at zero and block erase unsupported, the estimated time is the 77 at 1942. The
    // all-ones 0xFFFF at 1944 is kept as the crypto scramble time.
    EXPECT_EQ(sanitize.estimatedTime, 77);
    EXPECT_EQ(sanitize.cryptoScrambleEstimatedTime, 0xFFFF);

    // Only byte 1866 and the value at 1940 change before the same Sanitize object decodes again.
    identify.u8(1866, 0x32).le(1940, 5, 2);
    sanitize.decodeControllerSanitizeInfo(identify.view());
    EXPECT_TRUE(sanitize.sanitizeSupported);
    EXPECT_TRUE(sanitize.blockEraseSupported);
    EXPECT_TRUE(sanitize.unrestrictedSupported);
    EXPECT_TRUE(sanitize.onTheSanitizeList);
    // The estimated time is now the 5 at 1940, where the first reply gave 1942's value.
    EXPECT_EQ(sanitize.estimatedTime, 5);
}

TEST_F(SanitizeFacts, VendorPageQualifiesMethodsByInterface)
{
    // A 60-byte vendor page whose byte 3 is 0x38, a value the decode accepts.
    std::vector<unsigned char> page(60, 0);
    page[3] = 0x38;
    page[42] = 0x0C; // block erase and crypto scramble
    page[31] = 40;   // block erase time
    page[33] = 9;    // crypto scramble time
    page[47] = 0x01;
    struct Case {
        const char* interfaceText;
        bool blockErase;
    };
    // The same page is decoded for a 512-byte and a 4K SATA solid-state drive. Crypto scramble and
    // its time of 9 hold for both, but the 4K drive loses block erase, its time of 40 and
    // unrestricted support.
    for (const Case& c : {Case{ATTR_VALUE_INTERFACE_SATA_SSD, true}, Case{ATTR_VALUE_INTERFACE_SATA_SSD_4K, false}}) {
        Build(0, 0);
        drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, c.interfaceText));
        Sanitize sanitize(*driveDevice_);
        ASSERT_TRUE(sanitize.decodeVendorSanitizePage(page.data(), page.size(), false));
        EXPECT_TRUE(sanitize.cryptoScrambleSupported) << c.interfaceText;
        EXPECT_EQ(sanitize.cryptoScrambleEstimatedTime, 9);
        EXPECT_EQ(sanitize.blockEraseSupported, c.blockErase) << c.interfaceText;
        EXPECT_EQ(sanitize.estimatedTime, c.blockErase ? 40 : 0) << c.interfaceText;
        EXPECT_EQ(sanitize.unrestrictedSupported, c.blockErase) << c.interfaceText;
        EXPECT_TRUE(sanitize.sanitizeSupported);
    }
    Sanitize sanitize(*driveDevice_);
    page[3] = 0x37;
    // With byte 3 at 0x37 the page is refused; with the length cut to 40 bytes it is refused too.
    EXPECT_FALSE(sanitize.decodeVendorSanitizePage(page.data(), page.size(), true));
    EXPECT_FALSE(sanitize.decodeVendorSanitizePage(page.data(), 40, true));
}

TEST_F(SanitizeFacts, ModelListDropsTheVendorPrefixOnly)
{
    Sanitize sanitize(*driveDevice_);
    // The listed model matches after the ZV vendor field but not after ATA. An unlisted model is
    // accepted only once onTheSanitizeList is set.
    EXPECT_TRUE(sanitize.isWhitelistedDrive("ZV      VZ0480SATAG1        "));
    EXPECT_FALSE(sanitize.isWhitelistedDrive("ATA     VZ0480SATAG1        "));
    EXPECT_FALSE(sanitize.isWhitelistedDrive("ZV      UNLISTED"));
    sanitize.onTheSanitizeList = true;
    EXPECT_TRUE(sanitize.isWhitelistedDrive("ZV      UNLISTED"));
}

TEST(EraseProgress, WordsDecodeToStatusPatternAndPercent)
{
    struct Case {
        uint16_t word;
        const char* status;
        const char* eraseStatus;
        const char* pattern; // "kept" when unchanged
        uint16_t percent;
    };
    // The high byte is the percent (0x32 is 50, 0x0A is 10, 0x64 is 100). The low byte selects the
    // status and, for some codes, the pattern.
    const Case cases[] = {
        {0x3225, ATTR_VALUE_STATUS_ERASE_ABORTED, ATTR_VALUE_ERASE_STATUS_ABORTED, "kept", 50},
        {0x0AE2, ATTR_VALUE_STATUS_ERASE_IN_PROGRESS, ATTR_VALUE_ERASE_STATUS_ERASING, ATTR_VALUE_ERASE_PATTERN_2, 10},
        {0x0089, ATTR_VALUE_STATUS_QUEUED_FOR_ERASE, ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE,
         ATTR_VALUE_ERASE_PATTERN_BLOCK_ERASE, 0},
        {0x00BA, ATTR_VALUE_STATUS_ERASE_IN_PROGRESS, ATTR_VALUE_ERASE_STATUS_ERASING,
         ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN, 0},
        {0x00C2, ATTR_VALUE_STATUS_ERASE_IN_PROGRESS, ATTR_VALUE_ERASE_STATUS_ERASING, ATTR_VALUE_ERASE_PATTERN_UNMAP, 0},
        {0x6403, ATTR_VALUE_STATUS_ERASE_COMPLETED, ATTR_VALUE_ERASE_STATUS_COMPLETED, "kept", 100},
        {0x0004, ATTR_VALUE_STATUS_ERASE_FAILED, ATTR_VALUE_ERASE_STATUS_FAILED, "kept", 0},
        {0x0006, ATTR_VALUE_STATUS_ERASE_IN_PROGRESS, ATTR_VALUE_ERASE_STATUS_ERASING, "kept", 0},
    };
    for (const Case& c : cases) {
        std::string status;
        std::string eraseStatus;
        // The pattern starts as "kept", so rows whose low byte names no pattern show it untouched.
        std::string pattern = "kept";
        uint16_t percent = 0;
        Sanitize::decodeEraseWord(c.word, status, eraseStatus, pattern, percent);
        // Written in hex, so a failure names the word as the table gives it.
        EXPECT_EQ(status, c.status) << std::hex << c.word;
        EXPECT_EQ(eraseStatus, c.eraseStatus) << std::hex << c.word;
        EXPECT_EQ(pattern, c.pattern) << std::hex << c.word;
        EXPECT_EQ(percent, c.percent) << std::hex << c.word;
    }
}

TEST(EraseProgress, TheDrivesWordIsReadOnlyWhereTheReplyHoldsIt)
{
    // Byte 0 holds the offset of the word array, byte 8 the word count, byte 12 the length and
    // byte 16 the header length.
    std::vector<uint8_t> reply(64, 0);
    reply[0] = 40;  // word array at 40
    reply[8] = 4;   // four words
    reply[12] = 64; // length
    reply[16] = 20; // header length
    // Word 3 sits at 40 + 2 × 3 = 46, low byte first, giving 0x3225.
    reply[40 + 2 * 3] = 0x25;
    reply[40 + 2 * 3 + 1] = 0x32;
    uint16_t word = 0;
    EXPECT_TRUE(Sanitize::eraseWord(Schema::ReplyBytes(reply.data(), reply.size()), 3, word));
    EXPECT_EQ(word, 0x3225);
    EXPECT_FALSE(Sanitize::eraseWord(Schema::ReplyBytes(reply.data(), reply.size()), 4, word)) << "beyond the count";
    // A 46-byte reply ends just before word 3.
    EXPECT_FALSE(Sanitize::eraseWord(Schema::ReplyBytes(reply.data(), 46), 3, word)) << "short reply";
    reply[0] = 0xF0;
    // 0xF0 is 240, past the end of the 64-byte reply.
    EXPECT_FALSE(Sanitize::eraseWord(Schema::ReplyBytes(reply.data(), reply.size()), 3, word)) << "array offset beyond";
    reply[0] = 40;
    // A header length of zero is refused as an old header.
    reply[16] = 0;
    EXPECT_FALSE(Sanitize::eraseWord(Schema::ReplyBytes(reply.data(), reply.size()), 3, word)) << "old header";
}

// RIS data of the given index whose CRC covers `length` bytes.
std::vector<unsigned char> RisData(uint8_t index, uint32_t length, uint16_t header = 20)
{
    // Builds sector data with room for the record of the given index: for index 2 the size is
    // 16438 + 56 + 64 = 16558, with the record's bytes at 16493 and 16494.
    std::vector<unsigned char> data(16438 + 28 * index + 64, 0);
    data[0] = index;
    std::memcpy(data.data() + 8, "ZVSA_RIS", 8);
    data[16] = static_cast<unsigned char>(header >> 8);
    data[17] = static_cast<unsigned char>(header);
    // The header length at 16–17 and the length at 24–27 are written most significant byte first.
    for (int i = 0; i < 4; ++i) data[24 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    std::memcpy(data.data() + 4192, "CTRLSERIAL000042", 16);
    data[16437 + 28 * index] = 3;
    data[16438 + 28 * index] = 7;
    // The CRC starts at byte 8 and runs for length − 8 bytes, so it spans bytes 8 to length − 1.
    // It is computed after every other byte is written and stored big-endian at bytes 4–7.
    const uLong crc = crc32(0L, data.data() + 8, length - 8);
    for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return data;
}

TEST(ReservedInformationSectorData, ChecksSignatureHeaderCrcAndLength)
{
    // Header lengths of 20 and 259 pass, while 8 and 260 fail.
    EXPECT_TRUE(ReservedInformationSector::isValidData(RisData(2, 4096)));
    EXPECT_FALSE(ReservedInformationSector::isValidData(RisData(2, 4096, 8)));
    EXPECT_FALSE(ReservedInformationSector::isValidData(RisData(2, 4096, 260)));
    EXPECT_TRUE(ReservedInformationSector::isValidData(RisData(2, 4096, 259)));

    std::vector<unsigned char> mismatch = RisData(2, 4096);
    // Byte 100 lies inside the checked span 8–4095, so flipping one bit breaks the CRC.
    mismatch[100] ^= 1;
    EXPECT_FALSE(ReservedInformationSector::isValidData(mismatch)) << "CRC mismatch";

    std::vector<unsigned char> badSignature = RisData(2, 4096);
    badSignature[8] = 'X';
    EXPECT_FALSE(ReservedInformationSector::isValidData(badSignature));

    std::vector<unsigned char> shortData = RisData(2, 4096);
    // Cutting the data to 16494 bytes drops byte 16494, the bay byte of index 2.
    shortData.resize(16438 + 28 * 2);
    EXPECT_FALSE(ReservedInformationSector::isValidData(shortData)) << "no bay byte";
    shortData.resize(20);
    EXPECT_FALSE(ReservedInformationSector::isValidData(shortData)) << "no header";

    std::vector<unsigned char> longLength = RisData(0, 4096);
    // 0x7F at byte 24 makes the length 0x7F001000, far past the end of the data.
    longLength[24] = 0x7F; // a checked length beyond the data
    EXPECT_FALSE(ReservedInformationSector::isValidData(longLength));
    EXPECT_FALSE(ReservedInformationSector::isValidData({}));
}

} // namespace
