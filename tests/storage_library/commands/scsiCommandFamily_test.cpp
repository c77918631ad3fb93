// The members of the SCSI command family: their CDBs, data phases and the
// processing of their replies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage_library/commands/enclosureDiagnosticCommands.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/commands/scsiPageCommands.h"
#include "storage_library/commands/vpdPage83.h"
#include "tests/fixtures/sgTools.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

namespace {

using Interface::SysMod::Command::EnTransferDirection;
using testing_support::ScriptedReply;
using testing_support::ScriptedScsiDevice;
using Vec = std::vector<uint8_t>;

// Shared destination for commands in tests that never look at the received bytes.
unsigned char g_buffer[4096];
// 32 bytes give one bit to each of the 256 log page codes: bit n % 8 of byte n / 8, as the
// supported-log-pages test traces.
unsigned char g_bitmap[32];

// One row of the CDB table. make builds a fresh command so no state carries between rows, and the
// last three fields are what the device must see in the single send.
struct CdbCase {
    const char* name;
    std::function<std::unique_ptr<ScsiCommand>()> make;
    Vec cdb;
    EnTransferDirection direction;
    uint32_t dataLength;
};

TEST(ScsiCommandFamilyTest, MembersSendTheirCdbs)
{
    using D = EnTransferDirection;
    // Multi-byte CDB fields are big-endian: mode sense's 0x1234 lands as 0x12, 0x34 in bytes 7-8,
    // READ(10) asks for 4096 / 512 = 8 blocks in byte 8, and READ(16) for 4096 / 4096 = 1 block in
    // bytes 10-13. LOG SENSE byte 2 carries page control 01b above the page code, so page 15h is
    // sent as 0x40 | 0x15 = 0x55. In SANITIZE byte 1, 0x80 is IMMED and the last argument adds
    // 0x20, so block erase (2, true) gives 0xA2 and crypto erase (3, false) gives 0x83; only
    // overwrite carries a parameter list.
    const CdbCase cases[] = {
        {"standard inquiry", [] { return std::make_unique<ReportStandardInquiry>(g_buffer); },
         {0x12, 0, 0, 0, 0x5F, 0}, D::In, 95},
        {"identify 0x124", [] { return std::make_unique<SCSIIdentify>(g_buffer, 0x124); },
         {0x12, 0, 0, 0, 0x24, 0}, D::In, 0x124},
        {"VPD B1", [] { return std::make_unique<SCSIReadVPDPage>(g_buffer, 64, 0xB1); },
         {0x12, 1, 0xB1, 0, 0x40, 0}, D::In, 64},
        {"VPD 80", [] { return std::make_unique<VPDPage80>(g_buffer); }, {0x12, 1, 0x80, 0, 0xFF, 0}, D::In, 255},
        {"VPD 86", [] { return std::make_unique<VPDPage86>(g_buffer); }, {0x12, 1, 0x86, 0, 0x40, 0}, D::In, 64},
        {"VPD D0", [] { return std::make_unique<VPDPageD0>(g_buffer); }, {0x12, 1, 0xD0, 0, 0x3C, 0}, D::In, 60},
        {"VPD 83", [] { return std::make_unique<VPDPage83>(); }, {0x12, 1, 0x83, 0, 0x9D, 0}, D::In, 157},
        {"mode sense", [] { return std::make_unique<SCSIModeSense>(g_buffer, 0x1234, 0x3F, 0xFF); },
         {0x5A, 0x08, 0x3F, 0xFF, 0, 0, 0, 0x12, 0x34, 0}, D::In, 0x1234},
        {"supported log pages", [] { return std::make_unique<ReadSupportedLogPages>(g_bitmap); },
         {0x4D, 0, 0, 0, 0, 0, 0, 0x01, 0, 0}, D::In, 260},
        {"NVMe supported log pages", [] { return std::make_unique<ReadNVMESupportedLogPages>(g_bitmap); },
         {0x4D, 0, 0x40, 0, 0, 0, 0, 0x02, 0, 0}, D::In, 512},
        {"page 15h", [] { return std::make_unique<ReadPDLogPage>(g_buffer); },
         {0x4D, 0, 0x55, 0, 0, 0, 0, 0, 0x14, 0}, D::In, 20},
        {"page 11h", [] { return std::make_unique<ReadSSMLogPage>(g_buffer); },
         {0x4D, 0, 0x51, 0, 0, 0, 0, 0, 0x0C, 0}, D::In, 12},
        {"page 36h", [] { return std::make_unique<ReadWLLPage>(g_buffer); },
         {0x4D, 0, 0x76, 0, 0, 0, 0, 0x01, 0x04, 0}, D::In, 260},
        {"page 2Fh from 0", [] { return std::make_unique<ReadWLLSmartPageParam0>(g_buffer); },
         {0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 0x10, 0}, D::In, 16},
        {"page 2Fh from 4", [] { return std::make_unique<ReadWLLSmartPageParam4>(g_buffer); },
         {0x4D, 0, 0x6F, 0, 0, 0, 0x04, 0, 0x0C, 0}, D::In, 12},
        {"read(10)", [] { return std::make_unique<SCSIRead10>(0x01020304, g_buffer, 4096, 512); },
         {0x28, 0, 1, 2, 3, 4, 0, 0, 8, 0}, D::In, 4096},
        {"read(16)", [] { return std::make_unique<SCSIRead16>(0x0102030405060708ull, g_buffer, 4096, 4096); },
         {0x88, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0, 0}, D::In, 4096},
        {"read capacity(10)", [] { return std::make_unique<SCSIReadCapacity10>(0x11223344, g_buffer); },
         {0x25, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}, D::In, 8},
        {"read capacity(16)", [] { return std::make_unique<SCSIReadCapacity16>(0x1122, g_buffer); },
         {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0, 0, 0, 0x20, 0, 0}, D::In, 32},
        {"report opcodes", [] { return std::make_unique<SCSIReportSupportedOpCodes>(g_buffer, 0x10203, 0x3B, 0x0E, 0x0B); },
         {0xA3, 0x0C, 0x03, 0x3B, 0, 0x0E, 0, 1, 2, 3, 0, 0}, D::In, 0x10203},
        {"request sense", [] { return std::make_unique<SCSIRequestSense>(g_buffer, 252); },
         {0x03, 0, 0, 0, 0xFC, 0}, D::In, 252},
        {"block erase", [] { return std::make_unique<SCSISanitize>(g_buffer, 8, 2, true); },
         {0x48, 0xA2, 0, 0, 0, 0, 0, 0, 0, 0}, D::None, 0},
        {"crypto erase", [] { return std::make_unique<SCSISanitize>(g_buffer, 8, 3, false); },
         {0x48, 0x83, 0, 0, 0, 0, 0, 0, 0, 0}, D::None, 0},
        {"exit failure mode", [] { return std::make_unique<SCSISanitize>(nullptr, 0, 0x1F, false); },
         {0x48, 0x9F, 0, 0, 0, 0, 0, 0, 0, 0}, D::None, 0},
        {"overwrite", [] { return std::make_unique<SCSISanitize>(g_buffer, 8, 1, false); },
         {0x48, 0x81, 0, 0, 0, 0, 0, 0, 8, 0}, D::Out, 8},
        {"configuration page", [] { return std::make_unique<ReadEnclosureConfigurationDiagnosticPage>(g_buffer); },
         {0x1C, 0x01, 0x01, 0x04, 0x08, 0}, D::In, 1032},
        {"element descriptor page", [] { return std::make_unique<ReadEnclosureSubcomponentVersions2>(g_buffer); },
         {0x1C, 0x01, 0x07, 0x04, 0x08, 0}, D::In, 1032},
        {"version buffer", [] { return std::make_unique<ReadEnclosureSubcomponentVersions>(g_buffer); },
         {0x3C, 0x01, 0xD0, 0, 0, 0, 0, 0, 0xA4, 0}, D::In, 164},
        {"controller scan", [] { return std::make_unique<CISSScan>(); },
         {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, static_cast<D>(3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per row keeps sends down to the one command under test.
        ScriptedScsiDevice device;
        auto command = c.make();
        EXPECT_TRUE(command->execute(device));
        ASSERT_EQ(1u, device.sends.size());
        EXPECT_EQ(c.cdb, device.sends[0].cdb);
        EXPECT_EQ(c.direction, device.sends[0].direction);
        EXPECT_EQ(c.dataLength, device.sends[0].dataLength);
        // A data buffer is handed over exactly when there is a data phase; the no-data SANITIZE
        // rows pass none even though their constructors were given g_buffer.
        EXPECT_EQ(c.dataLength == 0, device.sends[0].dataBuffer == nullptr);
    }
}

// Skipped unless all three sg3_utils tools are installed. Each check compares the CDB that sgtools
// extracts from the tool's verbose output against the CDB the command sends for matching options.
TEST(ScsiCommandFamilyTest, CdbsAgreeWithTheSgTools)
{
    SKIP_WITHOUT_TOOL("sg_vpd");
    SKIP_WITHOUT_TOOL("sg_readcap");
    SKIP_WITHOUT_TOOL("sg_requests");
    // Executes against a throwaway scripted device and returns the first send's CDB; at() throws
    // if the command sent nothing.
    const auto cdbOf = [](ScsiCommand& command) {
        ScriptedScsiDevice device;
        command.execute(device);
        return device.sends.at(0).cdb;
    };
    VPDPage80 serial(g_buffer);
    // maxlen=255 matches the fixed 0xFF allocation length VPDPage80 puts in its CDB.
    EXPECT_EQ(sgtools::PrintedCdb(sgtools::Run("sg_vpd -vvv --force --page=0x80 --maxlen=255 /dev/null")), cdbOf(serial));
    SCSIReadCapacity16 capacity(0, g_buffer);
    EXPECT_EQ(sgtools::PrintedCdb(sgtools::Run("sg_readcap -vvv --16 /dev/null")), cdbOf(capacity));
    SCSIReadCapacity10 capacity10(0, g_buffer);
    EXPECT_EQ(sgtools::PrintedCdb(sgtools::Run("sg_readcap -vvv /dev/null")), cdbOf(capacity10));
    SCSIRequestSense sense(g_buffer, 252);
    EXPECT_EQ(sgtools::PrintedCdb(sgtools::Run("sg_requests -vvv --maxlen=252 /dev/null")), cdbOf(sense));
}

TEST(ScsiCommandFamilyTest, ReadsRefuseWhatTheirFieldsCannotCarry)
{
    ScriptedScsiDevice device;
    // A block size of 0 is refused before any send, with the generic failure status name.
    SCSIRead10 noBlockSize(0, g_buffer, 4096, 0);
    EXPECT_FALSE(noBlockSize.execute(device));
    EXPECT_STREQ("ATTR_VALUE_STATUS_FAILURE", noBlockSize.getStatusName());
    SCSIRead16 noBlockSize16(0, g_buffer, 4096, 0);
    EXPECT_FALSE(noBlockSize16.execute(device));
    // 65536 blocks do not fit READ(10)'s 16-bit count.
    static unsigned char large[65536];
    // One-byte blocks over 65536 bytes ask for 65536 blocks, one more than the 65535 that
    // READ(10)'s count field holds.
    SCSIRead10 tooMany(0, large, sizeof(large), 1);
    EXPECT_FALSE(tooMany.execute(device));
    // All three refusals share this device, so an empty send list shows none of them reached it.
    EXPECT_TRUE(device.sends.empty());
    // A later execution that goes out is judged on its own.
    SCSIRead10 fine(0, g_buffer, 512, 512);
    // 512 bytes at block size 512 is one block, so this one goes out.
    EXPECT_TRUE(fine.execute(device));
    EXPECT_FALSE(fine.wasRefused());
}

TEST(ScsiCommandFamilyTest, QueriesThatMustReachTheDeviceSkipTheReadCache)
{
    // Report opcodes and request sense must set both cache flags; an ordinary VPD read sets
    // neither.
    SCSIReportSupportedOpCodes opcodes(g_buffer, 16, 0x3B, 0, 1);
    SCSIRequestSense sense(g_buffer, 18);
    VPDPage80 serial(g_buffer);
    EXPECT_TRUE(opcodes.getBypassReadCache() && opcodes.getNoCacheStore());
    EXPECT_TRUE(sense.getBypassReadCache() && sense.getNoCacheStore());
    EXPECT_FALSE(serial.getBypassReadCache() || serial.getNoCacheStore());
}

TEST(ScsiCommandFamilyTest, SanitizeOverwriteSendsOnePassOfZeros)
{
    ScriptedScsiDevice device;
    SCSISanitize sanitize(g_buffer, 8, SCSISanitize::OVERWRITE, false);
    ASSERT_TRUE(sanitize.execute(device));
    // The 8-byte parameter list: byte 0 holds overwrite count 1, bytes 2-3 the pattern length 4
    // big-endian, and bytes 4-7 the zero pattern. Its size matches the 8 in the CDB's parameter
    // list length.
    EXPECT_EQ(Vec({0x01, 0, 0, 0x04, 0, 0, 0, 0}), device.sends[0].dataOut);
}

TEST(ScsiCommandFamilyTest, SupportedLogPagesSetBitsWithoutClearing)
{
    for (bool nvme : {false, true}) {
        SCOPED_TRACE(nvme);
        ScriptedScsiDevice device;
        ScriptedReply reply;
        // A page 0 reply: 4-byte header with page length 5, then the five page codes 0x00, 0x02,
        // 0x0D, 0x2F and 0xFF.
        reply.data = {0x00, 0x00, 0x00, 0x05, 0x00, 0x02, 0x0D, 0x2F, 0xFF};
        device.replies.push_back(reply);
        unsigned char bitmap[32] = {};
        // Preset bit for page 0x0F, which the reply does not list; it must survive the parse.
        bitmap[1] = 0x80;
        std::unique_ptr<ScsiCommand> command;
        if (nvme) {
            command = std::make_unique<ReadNVMESupportedLogPages>(bitmap);
        } else {
            command = std::make_unique<ReadSupportedLogPages>(bitmap);
        }
        ASSERT_TRUE(command->execute(device));
        unsigned char expected[32] = {};
        // Page n sets bit n % 8 of byte n / 8. 0x00 and 0x02 give bits 0 and 2 of byte 0, 0x0D =
        // 13 gives bit 5 of byte 1, 0x2F = 47 gives bit 7 of byte 5, and 0xFF = 255 gives bit 7 of
        // byte 31.
        expected[0] = 0x01 | 0x04;
        expected[1] = 0x80 | 0x20;
        expected[5] = 0x80;
        expected[31] = 0x80;
        EXPECT_EQ(0, std::memcmp(expected, bitmap, sizeof(bitmap)));
    }
}

TEST(ScsiCommandFamilyTest, RepliesEndInHostOrder)
{
    {
        ScriptedScsiDevice device;
        ScriptedReply reply;
        // Big-endian reply with a 32-bit value at bytes 8-11 and three 16-bit words at bytes
        // 14-19, which the command must leave in host order in the caller's buffer.
        reply.data = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
        device.replies.push_back(reply);
        unsigned char page[20] = {};
        ReadPDLogPage command(page);
        ASSERT_TRUE(command.execute(device));
        uint32_t minutes;
        uint16_t words[3];
        // memcpy reads the fields in host order, so these expectations hold on any host only if
        // execute converted them.
        std::memcpy(&minutes, page + 8, 4);
        std::memcpy(words, page + 14, 6);
        EXPECT_EQ(0x00010203u, minutes);
        EXPECT_EQ(0x1234, words[0]);
        EXPECT_EQ(0x5678, words[1]);
        EXPECT_EQ(0x9ABC, words[2]);
    }
    {
        ScriptedScsiDevice device;
        ScriptedReply reply;
        // Only 12 bytes arrive: the last LBA in bytes 0-7 and block length 0x00000200 = 512 in
        // bytes 8-11.
        reply.data = {0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x02, 0x00};
        device.replies.push_back(reply);
        unsigned char capacity[32] = {};
        SCSIReadCapacity16 command(0, capacity);
        ASSERT_TRUE(command.execute(device));
        uint64_t lastLba;
        uint32_t blockLength;
        std::memcpy(&lastLba, capacity, 8);
        std::memcpy(&blockLength, capacity + 8, 4);
        EXPECT_EQ(0x0000000102030405ull, lastLba);
        EXPECT_EQ(512u, blockLength);
    }
    {
        // A failed read leaves the reply as received.
        ScriptedScsiDevice device;
        // Medium-error check condition with some data attached; only the failed execute is
        // checked.
        ScriptedReply reply = ScriptedReply::CheckCondition(testing_support::FixedSense(3, 0x11, 0));
        reply.data = {0, 0, 0x10, 0};
        device.replies.push_back(reply);
        unsigned char capacity[8] = {};
        SCSIReadCapacity10 command(0, capacity);
        EXPECT_FALSE(command.execute(device));
    }
}

// A designator header and identifier.
Vec Designator(uint8_t codeSet, uint8_t typeAndAssociation, const Vec& identifier)
{
    // Header bytes: code set, then type and association packed in one byte, a reserved zero, and
    // the identifier length, which must fit in one byte.
    Vec bytes = {codeSet, typeAndAssociation, 0, static_cast<uint8_t>(identifier.size())};
    bytes.insert(bytes.end(), identifier.begin(), identifier.end());
    return bytes;
}

// Builds a device identification VPD page. A negative pageLength means the true payload size; any
// other value is written as given, so tests can make the header disagree with the bytes. Only byte
// 3 is set, so lengths above 255 wrap.
Vec Page83(const std::vector<Vec>& designators, int pageLength = -1)
{
    Vec page = {0x00, 0x83, 0x00, 0x00};
    for (const auto& d : designators) {
        page.insert(page.end(), d.begin(), d.end());
    }
    page[3] = static_cast<uint8_t>(pageLength < 0 ? page.size() - 4 : pageLength);
    return page;
}

// First nibble 6 marks an NAA 6 identifier, 16 bytes long, the size the volume identification
// record copies.
const Vec kNaa6 = {0x60, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

TEST(ScsiCommandFamilyTest, DeviceIdentificationPageListsItsDesignators)
{
    // The second designator packs association 1 into bits 4-5 (0x10) and type 8 into bits 0-3,
    // which the parse must split back apart.
    const Vec page = Page83({Designator(0x01, 0x03, kNaa6), Designator(0x02, 0x10 | 0x08, {'A', 'B', 'C', 'D'}),
                             Designator(0x01, 0x00, {9, 8, 7, 6})});
    ScriptedScsiDevice device;
    ScriptedReply reply;
    reply.data = page;
    device.replies.push_back(reply);
    VPDPage83 command;
    ASSERT_TRUE(command.execute(device));
    // The designators are exposed as an iterator range over the last parse.
    std::vector<VPDPage83::Designator> list(command.beginDesignators(), command.endDesignators());
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(1, list[0].codeSet);
    EXPECT_EQ(3, list[0].type);
    EXPECT_EQ(0, list[0].association);
    EXPECT_EQ(16, list[0].length);
    EXPECT_EQ(std::string(kNaa6.begin(), kNaa6.end()), list[0].identifier);
    EXPECT_EQ(8, list[1].type);
    EXPECT_EQ(1, list[1].association);
    EXPECT_EQ("ABCD", list[1].identifier);

    // A repeat that brings nothing usable empties the list but still succeeds.
    ScriptedReply wrongPage;
    wrongPage.data = page;
    // Byte 1 is the page code, so 0x80 makes the reply a different VPD page.
    wrongPage.data[1] = 0x80;
    device.replies.push_back(wrongPage);
    EXPECT_TRUE(command.execute(device));
    EXPECT_EQ(command.beginDesignators(), command.endDesignators());
}

TEST(ScsiCommandFamilyTest, DesignatorWalkStaysInsideThePage)
{
    // Two designators: 4 header bytes + 20 + 8 = 32 bytes, page length 28.
    const Vec page = Page83({Designator(1, 3, kNaa6), Designator(1, 0, {1, 2, 3, 4})});
    // The page length ends inside the second designator: only the first counts.
    const Vec cut = Page83({Designator(1, 3, kNaa6), Designator(1, 0, {1, 2, 3, 4})}, 22);
    EXPECT_EQ(1u, VPDPage83::parseDesignators(cut.data(), static_cast<uint32_t>(cut.size()), 7).size());
    EXPECT_EQ(2u, VPDPage83::parseDesignators(page.data(), static_cast<uint32_t>(page.size()), 7).size());
    // The received bytes end it even when the page length claims more.
    Vec claimsMore = Page83({Designator(1, 3, kNaa6), Designator(1, 0, {1, 2, 3, 4})}, 200);
    // 24 bytes hold the header and the whole first designator, so the claimed 200 is not followed
    // past them.
    EXPECT_EQ(1u, VPDPage83::parseDesignators(claimsMore.data(), 24, 7).size());
    // A page length of 7 or less lists nothing.
    Vec shortPage = Page83({Designator(1, 0, {1, 2, 3})});
    EXPECT_TRUE(VPDPage83::parseDesignators(shortPage.data(), static_cast<uint32_t>(shortPage.size()), 7).empty());
}

TEST(ScsiCommandFamilyTest, VolumeIdentificationNeedsANonZeroNaa6Identifier)
{
    struct Case {
        const char* name;
        Vec page;
        bool sent;
        bool expected;
    };
    // Changing the first nibble to 5 makes the identifier NAA 5 while keeping it non-zero.
    Vec naa5 = kNaa6;
    naa5[0] = 0x50;
    const Vec vendor = {0xDE, 0xAD, 0xBE, 0xEF};
    // Page length 28 covers the NAA 6 designator (20 bytes) and the vendor one (8); the short case
    // claims 27 with only the first designator present.
    const Case cases[] = {
        {"NAA 6 and vendor", Page83({Designator(1, 3, kNaa6), Designator(1, 0, vendor)}), true, true},
        {"NAA 5 only", Page83({Designator(1, 3, naa5), Designator(1, 0, vendor)}), true, false},
        {"page too short", Page83({Designator(1, 3, kNaa6)}, 27), true, false},
        {"transport failed", Page83({Designator(1, 3, kNaa6)}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScsiDevice device;
        ScriptedReply reply;
        reply.data = c.page;
        if (!c.sent) {
            // Any non-zero low-level status reports the send as not delivered.
            reply.lowLevelStatus = 31;
        }
        device.replies.push_back(reply);
        VolumeIdentification::Record record{};
        VolumeIdentification command(record);
        EXPECT_EQ(c.expected, command.execute(device));
        if (c.expected) {
            // The identifier is copied as received, and vendor takes the vendor designator's four
            // bytes unconverted, hence the memcpy comparison.
            EXPECT_EQ(0, std::memcmp(kNaa6.data(), record.identifier, 16));
            uint32_t expectedVendor;
            std::memcpy(&expectedVendor, vendor.data(), 4);
            EXPECT_EQ(expectedVendor, record.vendor);
        }
    }
}

// Configuration page with the given element counts per type descriptor header.
Vec ConfigurationPage(const std::vector<uint8_t>& elementCounts, uint8_t enclosureDescriptorLength = 36)
{
    // 1032 bytes, the allocation length the configuration page command asks for.
    Vec page(1032, 0);
    page[0] = 1;
    // Byte 11 is the enclosure descriptor length. The descriptor starts at byte 8, so its product
    // revision at offset 36 sits at bytes 44-47, and the type descriptor headers start at 12 +
    // length, byte 48 by default.
    page[11] = enclosureDescriptorLength;
    const char revision[] = "2.1a";
    std::memcpy(&page[44], revision, 4);
    const size_t headers = 12 + enclosureDescriptorLength;
    for (size_t j = 0; j < elementCounts.size(); ++j) {
        // Each 4-byte header gives element type j + 1 in byte 0 and the element count in byte 1.
        page[headers + 4 * j] = static_cast<uint8_t>(j + 1);
        page[headers + 4 * j + 1] = elementCounts[j];
    }
    return page;
}

// One descriptor of the element descriptor page: 4-byte header (text length
// in bytes 2-3, big-endian), then text.
void AddDescriptor(Vec& page, const std::string& text)
{
    // Texts longer than 255 bytes split across bytes 2 and 3, so 288 gives 0x01, 0x20.
    page.insert(page.end(), {0, 0, static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())});
    page.insert(page.end(), text.begin(), text.end());
}

TEST(ScsiCommandFamilyTest, ElementDescriptorsGiveSubcomponentVersions)
{
    // 22 type positions, one element each unless changed below.
    std::vector<uint8_t> counts(22, 1);
    counts[3] = 2;  // power supplies: versions from each element
    counts[4] = 0;  // no element: nothing even with overall text
    counts[12] = 1; // link module B: empty, takes A's
    Vec config = ConfigurationPage(counts);
    // 8-byte page header with page code 7 before the first descriptor.
    Vec page = {7, 0, 0, 0, 0, 0, 0, 0};
    // For each type the overall descriptor comes first, then one descriptor per element counted in
    // the configuration page.
    for (unsigned int j = 0; j < 22; ++j) {
        const bool overallText = j == 4 || j == 5 || j == 6;
        // Overall texts sit only on types 4, 5 and 6.
        AddDescriptor(page, overallText ? (j == 6 ? "0110LinkA" : "3.20") : "");
        for (unsigned int e = 0; e < counts[j]; ++e) {
            AddDescriptor(page, j == 3 ? (e == 0 ? "1.0xPSU" : "1.50PSU") : (j == 10 ? "x" : ""));
        }
    }
    page.resize(1032, 0);
    ScriptedScsiDevice device;
    ScriptedReply reply;
    reply.data = page;
    device.replies.push_back(reply);
    unsigned char buffer[1032];
    ReadEnclosureSubcomponentVersions2 command(buffer);
    ASSERT_TRUE(command.execute(device));
    // parseVersions pairs the descriptors with the element counts of the configuration page passed
    // in, not one read from the device.
    ASSERT_TRUE(command.parseVersions(config.data()));
    // The version is the run of digits and dots, so "1.0xPSU" gives 1.0 and "1.50PSU" gives 1.50;
    // elements are numbered from 1.
    EXPECT_EQ("(1) 1.0, (2) 1.50", command.getVersionText(3));
    EXPECT_EQ("", command.getVersionText(4));
    // Type 5's one element has empty text, so it takes the overall 3.20.
    EXPECT_EQ("(1) 3.20", command.getVersionText(5));
    EXPECT_EQ("(1) 0110", command.getVersionText(6));
    EXPECT_EQ("", command.getVersionText(10)); // "x" has no digits
    EXPECT_EQ("(1) 0110", command.getVersionText(12));
    // Position 0 holds only empty texts, and 22 lies past the 22 types.
    EXPECT_EQ("", command.getVersionText(0));
    EXPECT_EQ("", command.getVersionText(22));

    ScriptedReply configurationReply;
    configurationReply.data = config;
    device.replies.push_back(configurationReply);
    unsigned char configuration[1032];
    ReadEnclosureConfigurationDiagnosticPage configurationCommand(configuration);
    ASSERT_TRUE(configurationCommand.execute(device));
    // Revision "2.1a" from bytes 44-47 comes back as 2.1, without the trailing letter.
    EXPECT_EQ("2.1", configurationCommand.getProductRevision());
}

// Enclosures number their slots "1" to "12", "24" or "25", and name their
// parts in texts of any length up to 65,535 bytes: the descriptors differ in
// length, and the versions of every type after them are read at their own
// places.
TEST(ScsiCommandFamilyTest, ElementDescriptorsOfDifferentLengthsKeepTheVersionsAfterTheSlots)
{
    // 280 bytes of filler make texts longer than one length byte can count.
    const std::string padding(280, 'z');
    const struct {
        unsigned int slots;
        std::string driveBay;          // the overall text of the drive bays
        std::string firstPowerSupply;  // the text of the first power supply
    } cases[] = {
        {12, "Drive Bay", "1.20 PS"},
        {24, "Drive Bay", "1.20 PS"},
        {25, "Drive Bay", "1.20 PS"},
        // 256 bytes (the low byte of the length is 0) and 288 bytes.
        {12, "Drive Bay " + padding.substr(0, 246), "1.20 PS " + padding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slots) + " slots, " + std::to_string(c.driveBay.size()) + "-byte bay text");
        std::vector<uint8_t> counts(22, 1);
        // Slot count on the drive bay type, position 0; its element texts are the slot numbers "1"
        // up to the count, one or two bytes each.
        counts[0] = static_cast<uint8_t>(c.slots);
        counts[3] = 2;
        Vec config = ConfigurationPage(counts);
        Vec page = {7, 0, 0, 0, 0, 0, 0, 0};
        for (unsigned int j = 0; j < 22; ++j) {
            // Power supplies: versions per element; fans: in the overall text.
            AddDescriptor(page, j == 0 ? c.driveBay : (j == 4 || j == 5 ? "2.10 Fan" : ""));
            for (unsigned int e = 0; e < counts[j]; ++e) {
                AddDescriptor(page, j == 0 ? std::to_string(e + 1)
                                           : (j == 3 ? (e == 0 ? c.firstPowerSupply : "1.3 PS") : "7"));
            }
        }
        // The longest case must still fit the 1032-byte page the command reads.
        ASSERT_LE(page.size(), 1032u);
        page.resize(1032, 0);
        // The page is parsed straight from this vector, with no device involved.
        ReadEnclosureSubcomponentVersions2 command(page.data());
        ASSERT_TRUE(command.parseVersions(config.data()));
        // Position 3 keeps its two elements in every case: 1.20 from the first text however long
        // it is, and 1.3 from the second.
        EXPECT_EQ("(1) 1.20, (2) 1.3", command.getVersionText(3));
        EXPECT_EQ("(1) 2.10", command.getVersionText(4));
        EXPECT_EQ("(1) 2.10", command.getVersionText(5));
        // Positions after the variable-length slot and bay descriptors must each still land on
        // their own "7".
        for (const unsigned int position : {6u, 10u, 12u, 16u, 18u, 19u}) {
            EXPECT_EQ("(1) 7", command.getVersionText(position)) << position;
        }
        EXPECT_EQ("", command.getVersionText(0));
    }
}

// A descriptor whose length reaches past the page: its version is read from
// what the page holds, and the walk ends there.
TEST(ScsiCommandFamilyTest, ElementDescriptorLengthPastThePageEndsTheWalk)
{
    // The overall descriptor of position 16 claims 65,535 bytes.
    Vec page = {7, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned int j = 0; j < 22; ++j) {
        if (j == 16) {
            // Length bytes 0xFF, 0xFF claim 65,535 bytes, far past the 1032-byte page; the
            // descriptors of the later positions follow inside that claimed span.
            page.insert(page.end(), {0, 0, 0xFF, 0xFF, '6', '.', '0', '0'});
            continue;
        }
        // Every other position has an empty overall text, then one element "7".
        AddDescriptor(page, "");
        AddDescriptor(page, "7");
    }
    page.resize(1032, 0);
    ReadEnclosureSubcomponentVersions2 command(page.data());
    ASSERT_TRUE(command.parseVersions(ConfigurationPage(std::vector<uint8_t>(22, 1)).data()));
    // Position 12 comes before the long descriptor and reads normally.
    EXPECT_EQ("(1) 7", command.getVersionText(12));
    EXPECT_EQ("(1) 6.00", command.getVersionText(16));
    // Positions after 16 are not reached once the walk ends.
    EXPECT_EQ("", command.getVersionText(18));
    EXPECT_EQ("", command.getVersionText(19));
}

TEST(ScsiCommandFamilyTest, ElementDescriptorWalkNeverLeavesThePage)
{
    // Every type claims 255 elements of 255-byte descriptors.
    Vec config = ConfigurationPage(std::vector<uint8_t>(22, 255));
    // 0x31 fills every text byte with the ASCII digit 1.
    std::vector<unsigned char> page(1032, 0x31);
    // Places a 4-byte header with length 255 every 259 bytes from offset 8, so each descriptor
    // ends where the next starts until the page runs out; the 22 × 256 descriptors claimed far
    // exceed what 1032 bytes hold.
    for (size_t i = 8; i + 4 <= page.size(); i += 259) {
        page[i + 3] = 255;
    }
    ReadEnclosureSubcomponentVersions2 command(page.data());
    // Success here means the walk stopped at the page end instead of reading past it.
    EXPECT_TRUE(command.parseVersions(config.data()));
}

TEST(ScsiCommandFamilyTest, VersionBufferGivesVersionsPerComponentType)
{
    // Bytes 2-3 hold 0xA0 = 160 big-endian, the bytes after the 4-byte header; 4 + 160 = 164, the
    // command's allocation length.
    Vec buffer = {0x00, 0x00, 0x00, 0xA0};
    // Appends an 8-byte entry: marker, zero, component type, zero, then four version characters.
    const auto add = [&](uint8_t marker, uint8_t type, const char* version) {
        buffer.insert(buffer.end(), {marker, 0, type, 0});
        buffer.insert(buffer.end(), version, version + 4);
    };
    add(0x10, 0, "2.10");
    add(0x10, 0, "2.10");
    add(0x10, 6, "v1.5");
    add(0x10, 7, "9.99"); // no such type
    add(0x10, 2, "----"); // nothing left of it
    add(0x11, 1, "1.00"); // ends the walk
    add(0x10, 1, "1.00");
    buffer.resize(164, 0);
    ScriptedScsiDevice device;
    ScriptedReply reply;
    reply.data = buffer;
    device.replies.push_back(reply);
    unsigned char received[164];
    ReadEnclosureSubcomponentVersions command(received);
    ASSERT_TRUE(command.execute(device));
    uint16_t pageLength;
    // A raw copy reads 0xA0 only if execute turned the big-endian length into host order.
    std::memcpy(&pageLength, received + 2, 2);
    EXPECT_EQ(0xA0, pageLength);
    ASSERT_TRUE(command.parseVersions());
    // The two type 0 entries are numbered in order, "v1.5" loses its leading letter, and type 1
    // stays empty because its only 0x10 entry comes after the 0x11 marker.
    EXPECT_EQ("(1) 2.10, (2) 2.10", command.getVersionText(0));
    EXPECT_EQ("", command.getVersionText(1));
    EXPECT_EQ("", command.getVersionText(2));
    EXPECT_EQ("(1) 1.5", command.getVersionText(6));
    EXPECT_EQ("", command.getVersionText(7));
}

} // namespace
