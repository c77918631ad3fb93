// Vital product data pages and the no-data commands of the simulated drives,
// with the pages decoded by sg_vpd from sg3-utils.
#include "tests/fixtures/sgTools.h"
#include "tests/sim/storageRequests.h"

#include <fstream>

namespace {

using namespace simtest;
using StorageScsiPages = MachineTest;

const std::u16string kHbaDrive = u"\\\\.\\PHYSICALDRIVE2";

std::vector<uint8_t> VpdPage(Device& device, uint8_t page)
{
    Spt request({0x12, 0x01, page, 0x00, 0xFF, 0x00}, 1, 255);
    EXPECT_EQ(device.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request), 0u);
    EXPECT_EQ(request.Status(), 0);
    return std::vector<uint8_t>(request.data.begin(), request.data.begin() + request.Transferred());
}

// What an sg3-utils tool makes of a page's bytes; the tool's command line
// ends with the option that names the file.
std::string DecodedBy(const std::string& command, const std::vector<uint8_t>& page)
{
    const std::string file = sgtools::TestFile(".hex");
    std::ofstream(file) << sgtools::HexBytes(page.data(), page.size()) << "\n";
    const std::string output = sgtools::Run(command + file);
    std::remove(file.c_str());
    return output;
}

// What sg_vpd makes of the page's bytes.
std::string Decoded(const std::vector<uint8_t>& page, uint8_t code)
{
    char pageOption[16];
    std::snprintf(pageOption, sizeof(pageOption), "0x%02x", code);
    return DecodedBy(std::string("sg_vpd --page=") + pageOption + " --inhex=", page);
}

TEST_F(StorageScsiPages, VitalProductDataPagesDecodeWithSgVpd)
{
    SKIP_WITHOUT_TOOL("sg_vpd");
    Device drive(kHbaDrive);
    ASSERT_TRUE(drive.Open());
    const std::string supported = Decoded(VpdPage(drive, 0x00), 0x00);
    EXPECT_NE(supported.find("Unit serial number"), std::string::npos) << supported;
    EXPECT_NE(supported.find("Device identification"), std::string::npos) << supported;
    EXPECT_NE(supported.find("Extended inquiry data"), std::string::npos) << supported;

    const std::string identification = Decoded(VpdPage(drive, 0x83), 0x83);
    EXPECT_NE(identification.find("NAA"), std::string::npos) << identification;

    const auto extended = VpdPage(drive, 0x86);
    EXPECT_EQ(64u, extended.size());
    const std::string decoded = Decoded(extended, 0x86);
    EXPECT_NE(decoded.find("HEADSUP=1 ORDSUP=1 SIMPSUP=1"), std::string::npos) << decoded;
}

TEST_F(StorageScsiPages, BlockDevicesAcceptStartStopAndSynchronizeCache)
{
    Device drive(kHbaDrive);
    ASSERT_TRUE(drive.Open());
    for (const std::vector<uint8_t>& cdb : {std::vector<uint8_t>{0x1B, 0x01, 0, 0, 0x01, 0},
                                            std::vector<uint8_t>{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
        Spt request(cdb, 2, 0);
        ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request), 0u);
        EXPECT_EQ(request.Status(), 0) << std::hex << int(cdb[0]);
    }
}

std::vector<uint8_t> Received(Device& device, const std::vector<uint8_t>& cdb, size_t length)
{
    Spt request(cdb, 1, length);
    EXPECT_EQ(device.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request), 0u);
    EXPECT_EQ(request.Status(), 0) << std::hex << int(cdb[0]) << " " << int(cdb[2]);
    return std::vector<uint8_t>(request.data.begin(), request.data.begin() + request.Transferred());
}

// MODE SELECT(6) of one parameter list; the SCSI status.
uint8_t ModeSelect(Device& device, std::vector<uint8_t> list, Spt* out = nullptr)
{
    Spt request({0x15, 0x10, 0, 0, static_cast<uint8_t>(list.size()), 0}, 0, list.size());
    request.data = std::move(list);
    PutLe(request.request, 24, reinterpret_cast<uintptr_t>(request.data.data()), 8);
    EXPECT_EQ(device.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request), 0u);
    if (out != nullptr) *out = request;
    return request.Status();
}

TEST_F(StorageScsiPages, ModePagesReadInBothFormsAndChangeOnlyTheirChangeableBits)
{
    Device drive(kHbaDrive);
    ASSERT_TRUE(drive.Open());
    // MODE SENSE(10), block descriptors disabled: header then the caching page.
    const auto caching = Received(drive, {0x5A, 0x08, 0x08, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    ASSERT_EQ(8u + 20u, caching.size());
    EXPECT_EQ(26, caching[1]);
    EXPECT_EQ(0x08, caching[8] & 0x3F);
    EXPECT_EQ(0x04, caching[10] & 0x04); // write cache on
    // MODE SENSE(6) with the block descriptor: blocks and block length.
    const auto withDescriptor = Received(drive, {0x1A, 0x00, 0x08, 0, 0xFF, 0}, 255);
    ASSERT_EQ(4u + 8u + 20u, withDescriptor.size());
    EXPECT_EQ(8, withDescriptor[3]);
    EXPECT_EQ(0x02, withDescriptor[4 + 6]); // 512 = 00 02 00
    // Changeable values show WCE as changeable.
    const auto changeable = Received(drive, {0x1A, 0x08, 0x48, 0, 0xFF, 0}, 255);
    ASSERT_EQ(24u, changeable.size());
    EXPECT_EQ(0x05, changeable[6]);

    // Clearing the write cache is taken; the current page shows it, the defaults do not.
    std::vector<uint8_t> list(4, 0);
    list.insert(list.end(), caching.begin() + 8, caching.end());
    list[4] &= 0x3F; // PS is reserved in MODE SELECT
    list[6] &= static_cast<uint8_t>(~0x04);
    ASSERT_EQ(0, ModeSelect(drive, list));
    EXPECT_EQ(0, Received(drive, {0x1A, 0x08, 0x08, 0, 0xFF, 0}, 255)[6] & 0x04);
    EXPECT_EQ(0x04, Received(drive, {0x1A, 0x08, 0x88, 0, 0xFF, 0}, 255)[6] & 0x04);

    // A bit that cannot change, an unknown page and a cut page are refused
    // and leave the page as it was.
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        size_t cut;
    };
    for (const Case& c : {Case{"fixed bit", 8, 0x12, 0}, Case{"unknown page", 4, 0x07, 0}, Case{"cut page", 0, 0, 3}}) {
        std::vector<uint8_t> bad = list;
        bad[6] |= 0x04;
        if (c.offset != 0) bad[c.offset] = c.value;
        bad.resize(bad.size() - c.cut);
        Spt reply({0}, 0, 0);
        EXPECT_EQ(2, ModeSelect(drive, bad, &reply)) << c.name;
        EXPECT_EQ(0x26, reply.Asc()) << c.name;
        EXPECT_EQ(0, Received(drive, {0x1A, 0x08, 0x08, 0, 0xFF, 0}, 255)[6] & 0x04) << c.name;
    }
    // All pages at once, and a page the drives do not keep.
    const auto all = Received(drive, {0x5A, 0x08, 0x3F, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
    EXPECT_EQ(8u + 20u + 12u + 12u, all.size());
    Spt unknown({0x1A, 0x08, 0x19, 0, 0xFF, 0}, 1, 255);
    ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, unknown.request), 0u);
    EXPECT_EQ(2, unknown.Status());
    EXPECT_EQ(0x24, unknown.Asc());
}

TEST_F(StorageScsiPages, LogPagesDecodeWithSgLogs)
{
    SKIP_WITHOUT_TOOL("sg_logs");
    Device drive(kHbaDrive);
    ASSERT_TRUE(drive.Open());
    struct Case {
        uint8_t page;
        const char* expected;
    };
    for (const Case& c : {Case{0x00, "Background scan results"}, Case{0x11, "Percentage used endurance indicator: 3 %"},
                          Case{0x15, "Number of background scans performed: 12"},
                          Case{0x2F, "Current temperature = 35 C"}}) {
        const auto page = Received(drive, {0x4D, 0, static_cast<uint8_t>(0x40 | c.page), 0, 0, 0, 0, 0x10, 0, 0}, 4096);
        const std::string decoded = DecodedBy("sg_logs --in=", page);
        EXPECT_NE(decoded.find(c.expected), std::string::npos) << decoded;
    }
    // The parameter pointer skips the parameters before it.
    const auto fromFour = Received(drive, {0x4D, 0, 0x6F, 0, 0, 0, 0x04, 0x01, 0, 0}, 256);
    ASSERT_EQ(12u, fromFour.size());
    EXPECT_EQ(0x04, fromFour[5]);
    Spt unknown({0x4D, 0, 0x4D, 0, 0, 0, 0, 0x01, 0, 0}, 1, 256);
    ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, unknown.request), 0u);
    EXPECT_EQ(2, unknown.Status());
}

TEST_F(StorageScsiPages, AnEnclosureProcessorReadsOutItsVersionBuffer)
{
    Device controller(kControllerPath);
    ASSERT_TRUE(controller.Open());
    Ciss versions(DriveLun(512), {0x3C, 0x01, 0xD0, 0, 0, 0, 0, 0, 164, 0}, 1, 164);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, versions.buffer), 0u);
    ASSERT_EQ(0, versions.Status());
    const uint8_t* reply = versions.Data();
    EXPECT_EQ(56u, GetBe(reply + 2, 2));
    for (uint8_t type = 0; type < 7; ++type) {
        EXPECT_EQ(0x10, reply[4 + 8 * type]);
        EXPECT_EQ(type, reply[4 + 8 * type + 2]);
    }
    // Another buffer, and a drive asked for the buffer, are refused.
    Ciss other(DriveLun(512), {0x3C, 0x01, 0xD1, 0, 0, 0, 0, 0, 164, 0}, 1, 164);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, other.buffer), 0u);
    EXPECT_EQ(2, other.Status());
    Device drive(kHbaDrive);
    ASSERT_TRUE(drive.Open());
    Spt fromDrive({0x3C, 0x01, 0xD0, 0, 0, 0, 0, 0, 164, 0}, 1, 164);
    ASSERT_EQ(drive.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, fromDrive.request), 0u);
    EXPECT_EQ(2, fromDrive.Status());
    EXPECT_EQ(0x24, fromDrive.Asc());
}

} // namespace
