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

// What sg_vpd makes of the page's bytes.
std::string Decoded(const std::vector<uint8_t>& page, uint8_t code)
{
    const std::string file = sgtools::TestFile(".hex");
    std::ofstream(file) << sgtools::HexBytes(page.data(), page.size()) << "\n";
    char pageOption[16];
    std::snprintf(pageOption, sizeof(pageOption), "0x%02x", code);
    const std::string output = sgtools::Run("sg_vpd --inhex=" + file + " --page=" + pageOption);
    std::remove(file.c_str());
    return output;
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

} // namespace
