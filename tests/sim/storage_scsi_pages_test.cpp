// Vital product data pages and the no-data commands of the simulated drives,
// with the pages decoded by sg_vpd from sg3-utils.
#include "tests/fixtures/sgTools.h"
#include "tests/sim/storageRequests.h"

#include <cstring>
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

// Whether a drive takes firmware online: only one that runs a downloaded
// image at once lists WRITE BUFFER modes 7 and 5 in the maker's vendor page
// and says ACTIVATE_MICROCODE 01b in its extended inquiry data.
TEST_F(StorageScsiPages, OnlyADriveThatRunsAnImageAtOnceListsTheModesItTakesOnline)
{
    const struct {
        const char* activation;
        uint8_t onlineModes;
        uint8_t activateMicrocode;
    } cases[] = {{"immediate", 0x18, 1}, {"power_cycle", 0x00, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activation);
        const nlohmann::json drive = {{"id", "hba0.d0"}, {"firmware", {{"activation", c.activation}}}};
        UseOverlay({{"storage",
                     {{"adapters", {{{"id", "hba0"}, {"expanders", {{{"id", "hba0.exp0"}, {"drives", nlohmann::json::array({drive})}}}}}}}}}});
        Device device(kHbaDrive);
        ASSERT_TRUE(device.Open());
        const auto vendor = VpdPage(device, 0xD0);
        ASSERT_EQ(60u, vendor.size());
        EXPECT_EQ(1024, vendor[10] << 8 | vendor[11]); // download buffer, KiB
        EXPECT_EQ(c.onlineModes, vendor[53]);
        const auto extended = VpdPage(device, 0x86);
        ASSERT_EQ(64u, extended.size());
        EXPECT_EQ(c.activateMicrocode, extended[4] >> 6);
    }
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

// Reads one diagnostic page of the controller's SEP through the controller.
std::vector<uint8_t> SepPage(Device& controller, uint8_t page, uint16_t allocation = 1032)
{
    Ciss request(DriveLun(512),
                 {0x1C, 0x01, page, static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation), 0}, 1,
                 allocation);
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    EXPECT_EQ(0, request.Status()) << std::hex << int(page);
    const size_t length = 4 + GetBe(request.Data() + 2, 2);
    return std::vector<uint8_t>(request.Data(), request.Data() + std::min<size_t>(length, allocation));
}

TEST_F(StorageScsiPages, AnEnclosureProcessorsDiagnosticPagesDecodeWithSgSes)
{
    SKIP_WITHOUT_TOOL("sg_ses");
    Device controller(kControllerPath);
    ASSERT_TRUE(controller.Open());
    const auto supported = SepPage(controller, 0x00);
    const auto configuration = SepPage(controller, 0x01);
    const auto status = SepPage(controller, 0x02);
    const auto descriptors = SepPage(controller, 0x07);

    const std::string pages = DecodedBy("sg_ses --status --page=0 --inhex=", supported);
    EXPECT_NE(pages.find("Configuration (SES)"), std::string::npos) << pages;
    EXPECT_NE(pages.find("Element Descriptor (SES)"), std::string::npos) << pages;

    // The configuration with the enclosure's identity and 22 element types.
    const std::string decoded = DecodedBy("sg_ses --status --page=1 --inhex=", configuration);
    EXPECT_NE(decoded.find("number of type descriptor headers: 22"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Array device slot"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Enclosure services controller electronics"), std::string::npos) << decoded;

    // Status and descriptors decode together with the configuration.
    std::vector<uint8_t> all = configuration;
    all.insert(all.end(), status.begin(), status.end());
    all.insert(all.end(), descriptors.begin(), descriptors.end());
    const std::string joined = DecodedBy("sg_ses --status --join --inhex=", all);
    EXPECT_NE(joined.find("Power Supply"), std::string::npos) << joined;
    EXPECT_NE(joined.find("status: OK"), std::string::npos) << joined;
}

TEST_F(StorageScsiPages, AnEnclosureProcessorsPagesHoldItsRevisionAndKeepTheAllocation)
{
    Device controller(kControllerPath);
    ASSERT_TRUE(controller.Open());
    const auto configuration = SepPage(controller, 0x01);
    ASSERT_GE(configuration.size(), 48u);
    const std::string revision(configuration.begin() + 44, configuration.begin() + 48);
    // The element descriptor page: versioned components start with the revision.
    const auto descriptors = SepPage(controller, 0x07);
    const std::string text(descriptors.begin(), descriptors.end());
    EXPECT_NE(text.find(revision + " Power Supply"), std::string::npos);
    EXPECT_NE(text.find(revision + " Midplane Logic"), std::string::npos);

    // A short allocation cuts the page; an unknown page is refused.
    EXPECT_EQ(16u, SepPage(controller, 0x01, 16).size());
    Ciss unknown(DriveLun(512), {0x1C, 0x01, 0x0A, 0x04, 0x08, 0}, 1, 1032);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, unknown.buffer), 0u);
    EXPECT_EQ(2, unknown.Status());

    // SEND DIAGNOSTIC: the control page of the current generation is taken,
    // one of another generation refused.
    std::vector<uint8_t> control = SepPage(controller, 0x02);
    for (size_t i = 8; i < control.size(); ++i) control[i] = 0;
    const auto send = [&](const std::vector<uint8_t>& page) {
        Ciss request(DriveLun(512),
                     {0x1D, 0x10, 0, static_cast<uint8_t>(page.size() >> 8), static_cast<uint8_t>(page.size()), 0},
                     2, page.size());
        std::memcpy(request.buffer.data() + 148, page.data(), page.size());
        EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
        return request.Status();
    };
    EXPECT_EQ(0, send(control));
    control[7] ^= 1;
    EXPECT_EQ(2, send(control));
}

} // namespace
