// Firmware of the simulated devices: images checked before they are taken,
// staged and deferred updates applied by the machine's reboot and power
// cycle, and not before.
#include "storageRequests.h"

#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>
#include <cstddef>

namespace simtest {
namespace {

using StorageFirmware = MachineTest;
using sim::storage::BuildImage;

std::string Running(const char* id)
{
    return sim::Machine::Current().Storage().Find(id)->FirmwareState().running;
}

// WRITE BUFFER of one segment to the disk.
Spt WriteBuffer(uint8_t mode, uint32_t offset, const std::vector<uint8_t>& segment)
{
    const auto n = static_cast<uint32_t>(segment.size());
    Spt request({0x3B, mode, 0, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                 static_cast<uint8_t>(offset), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n), 0},
                0, n);
    request.data = segment;
    PutLe(request.request, 24, reinterpret_cast<uintptr_t>(request.data.data()), 8);
    return request;
}

Spt Send(Device& disk, Spt request)
{
    EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request), 0u);
    return request;
}

TEST_F(StorageFirmware, DeferredMicrocodeWaitsForThePowerCycle)
{
    Device disk(u"\\\\.\\PhysicalDrive2"); // hba0.d0, a SAS drive
    const auto image = BuildImage("TOVRIN600SAS", "ZVS9", std::vector<uint8_t>(3000, 0x5A));
    // Two segments in order, mode 0Eh: download, save, defer activation.
    const std::vector<uint8_t> first(image.begin(), image.begin() + 2048);
    const std::vector<uint8_t> second(image.begin() + 2048, image.end());
    EXPECT_EQ(Send(disk, WriteBuffer(0x0E, 0, first)).Status(), 0);
    EXPECT_EQ(Send(disk, WriteBuffer(0x0E, 2048, second)).Status(), 0);
    EXPECT_EQ(Running("hba0.d0"), "ZVS4");
    sim::Machine::Current().Storage().Reboot();
    EXPECT_EQ(Running("hba0.d0"), "ZVS4");
    sim::Machine::Current().Storage().PowerCycle();
    EXPECT_EQ(Running("hba0.d0"), "ZVS9");
    // INQUIRY reports the running version.
    Spt inquiry = Send(disk, Spt(Inquiry(), 1, 96));
    EXPECT_EQ(Text(inquiry.data.data() + 32, 4), "ZVS9");
}

TEST_F(StorageFirmware, ActivateCommandAppliesTheStagedImage)
{
    Device disk(u"\\\\.\\PhysicalDrive2");
    EXPECT_EQ(Send(disk, WriteBuffer(0x0E, 0, BuildImage("TOVRIN600SAS", "ZVSA", {1, 2, 3}))).Status(), 0);
    EXPECT_EQ(Send(disk, WriteBuffer(0x0F, 0, {})).Status(), 0);
    EXPECT_EQ(Running("hba0.d0"), "ZVSA");
}

TEST_F(StorageFirmware, ImagesAreCheckedBeforeTheyAreTaken)
{
    auto corrupt = BuildImage("TOVRIN600SAS", "ZVS9", std::vector<uint8_t>(64, 7));
    corrupt[50] ^= 0xFF;
    auto truncated = BuildImage("TOVRIN600SAS", "ZVS9", std::vector<uint8_t>(64, 7));
    truncated.resize(60);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint8_t ascq;
    };
    const Case cases[] = {
        {"an image for another model", BuildImage("TOVRIN480SATA", "ZVT9", std::vector<uint8_t>(64, 7)), 0x02},
        {"a corrupt image", corrupt, 0x00},
        {"no image at all", std::vector<uint8_t>(100, 0xEE), 0x00},
    };
    Device disk(u"\\\\.\\PhysicalDrive2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Spt answer = Send(disk, WriteBuffer(0x05, 0, c.image));
        EXPECT_EQ(answer.Status(), 2);
        EXPECT_EQ(answer.SenseKey(), 5);
        EXPECT_EQ(answer.Asc(), 0x26);
        EXPECT_EQ(answer.Ascq(), c.ascq);
        EXPECT_EQ(Running("hba0.d0"), "ZVS4");
    }
    // A truncated download simply never completes; a segment out of order is refused.
    EXPECT_EQ(Send(disk, WriteBuffer(0x07, 0, truncated)).Status(), 0);
    EXPECT_EQ(Send(disk, WriteBuffer(0x07, 4096, {1, 2})).Status(), 2);
    EXPECT_EQ(Running("hba0.d0"), "ZVS4");
    // A mode the drive does not take.
    Device sata(u"\\\\.\\PhysicalDrive3");
    EXPECT_EQ(Send(sata, WriteBuffer(0x0E, 0, BuildImage("TOVRIN480SATA", "ZVT9", {1}))).Status(), 2);
}

// Downloads one after another, each in segments into memory an earlier one
// may have left behind: each image is checked on its own bytes alone.
TEST_F(StorageFirmware, EachDownloadIsCheckedOnItsOwnBytes)
{
    Device disk(u"\\\\.\\PhysicalDrive2");
    const auto download = [&](const std::vector<uint8_t>& image, size_t segment) {
        uint8_t status = 0;
        for (size_t at = 0; at < image.size(); at += segment) {
            const std::vector<uint8_t> part(image.begin() + static_cast<std::ptrdiff_t>(at),
                                            image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), at + segment)));
            status = Send(disk, WriteBuffer(0x0E, static_cast<uint32_t>(at), part)).Status();
        }
        sim::Machine::Current().Storage().PowerCycle();
        return status;
    };
    EXPECT_EQ(download(BuildImage("TOVRIN600SAS", "VN31", std::vector<uint8_t>(60000, 0x11)), 16384), 0);
    EXPECT_EQ(Running("hba0.d0"), "VN31");
    auto corrupt = BuildImage("TOVRIN600SAS", "VN32", std::vector<uint8_t>(5000, 0x22));
    corrupt[4000] ^= 0x01;
    EXPECT_EQ(download(corrupt, 2048), 2);
    EXPECT_EQ(Running("hba0.d0"), "VN31");
    EXPECT_EQ(download(BuildImage("TOVRIN600SAS", "VN33", std::vector<uint8_t>(5000, 0x33)), 2048), 0);
    EXPECT_EQ(Running("hba0.d0"), "VN33");
    EXPECT_EQ(download(BuildImage("TOVRIN600SAS", "VN34", std::vector<uint8_t>(70000, 0x44)), 30000), 0);
    EXPECT_EQ(Running("hba0.d0"), "VN34");
}

TEST_F(StorageFirmware, StagedAndDeferredUpdatesApplyAtRebootAndNotBefore)
{
    UseOverlay({{"storage",
                 {{"adapters",
                   {{{"id", "ctrl0"}, {"firmware", {{"running", "6.60"}, {"staged", {{"version", "7.00"}, {"activation", "reboot"}}}}}},
                    {{"id", "hba0"},
                     {"firmware", {{"deferred", {{"version", "5.10"}, {"activation", "power_cycle"}}}}}}}}}}});
    Device controller(kControllerPath);
    Ciss before(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, before.buffer), 0u);
    EXPECT_EQ(Text(before.Data() + 5, 4), "6.60");
    EXPECT_EQ(Text(before.Data() + 9, 4), "7.00"); // pending
    sim::Machine::Current().Storage().Reboot();
    EXPECT_EQ(Running("ctrl0"), "7.00");
    EXPECT_EQ(Running("hba0"), "5.04");
    sim::Machine::Current().Storage().PowerCycle();
    EXPECT_EQ(Running("hba0"), "5.10");
    Ciss after(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
    ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, after.buffer), 0u);
    EXPECT_EQ(Text(after.Data() + 5, 4), "7.00");
    EXPECT_EQ(after.Data()[9], 0);
}

TEST_F(StorageFirmware, ImageFormatRoundTripsAndMatchesTheSamplePackageLayout)
{
    const auto image = BuildImage("0A1E1E5A", "7.00", {9, 8, 7});
    ASSERT_EQ(image.size(), 44u + 3u + 4u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "VELAFW01");
    const auto info = sim::storage::CheckImage(image.data(), image.size(), "0A1E1E5A");
    EXPECT_EQ(info.check, sim::storage::ImageCheck::Ok);
    EXPECT_EQ(info.version, "7.00");
    EXPECT_EQ(sim::storage::CheckImage(image.data(), image.size() - 1, "").check, sim::storage::ImageCheck::Truncated);
    // The image's CRC-32 is zlib's and gzip's: the standard check value, and
    // one over a long run past any small-buffer path.
    const std::string check = "123456789";
    EXPECT_EQ(sim::storage::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(sim::storage::Crc32(nullptr, 0), 0u);
    const std::vector<uint8_t> zeros(1u << 20, 0);
    EXPECT_EQ(sim::storage::Crc32(zeros.data(), zeros.size()), 0xA738EA1Cu);
}

} // namespace
} // namespace simtest
