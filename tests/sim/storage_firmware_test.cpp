// Firmware of the simulated devices: images checked before they are taken,
// staged and deferred updates applied by the machine's reboot and power
// cycle, and not before.
#include "storageRequests.h"

#include "sim/storage/firmware.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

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
        {"a short image", truncated, 0x00},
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

// Piece sizes that cut an image through its header, at its end and through
// its trailer, each without and with the pieces' CRC-32 given.
std::vector<std::pair<size_t, bool>> Cuts()
{
    std::vector<std::pair<size_t, bool>> cuts;
    for (const size_t piece : {1, 7, 43, 44, 45, 173, 1000}) {
        cuts.emplace_back(piece, false);
        cuts.emplace_back(piece, true);
    }
    return cuts;
}

// An image streamed in pieces, cut anywhere (through the header, the CRC's
// end, the trailer), with or without each piece's CRC-32 given, is judged as
// the whole bytes are; the device holds no copy of it.
TEST(StorageImageStream, PiecesCutAnywhereAreJudgedAsTheWholeImage)
{
    using sim::storage::ImageCheck;
    const auto good = BuildImage("TOVRIN600SAS", "VN71", std::vector<uint8_t>(300, 0x6B));
    ASSERT_EQ(good.size(), 348u);
    auto middle = good;
    middle[190] ^= 0x10;
    auto trailer = good;
    trailer[346] ^= 0x01;
    auto longer = good;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    const std::vector<uint8_t> shortByOne(good.begin(), good.end() - 1);
    const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 46);
    auto magic = good;
    magic[3] = 'X';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ImageCheck check;
        const char* version;
    };
    const Case cases[] = {
        {"a good image", good, ImageCheck::Ok, "VN71"},
        {"a byte changed in the middle", middle, ImageCheck::BadCrc, "VN71"},
        {"a byte of the trailer changed", trailer, ImageCheck::BadCrc, "VN71"},
        {"bytes past its end", longer, ImageCheck::Ok, "VN71"},
        {"one byte short", shortByOne, ImageCheck::Truncated, "VN71"},
        {"shorter than a header and trailer", headerOnly, ImageCheck::Truncated, ""},
        {"a wrong magic", magic, ImageCheck::NotAnImage, ""},
        {"another model's", BuildImage("TOVRIN480SATA", "ZVT9", {1, 2}), ImageCheck::WrongProduct, "ZVT9"},
    };
    for (const Case& c : cases) {
        for (const auto& [piece, withCrc] : Cuts()) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece) + (withCrc ? ", CRC given" : ""));
            sim::storage::FirmwareDescription d;
            d.running = "VN70";
            d.imageProduct = "TOVRIN600SAS";
            sim::storage::Firmware firmware(d);
            for (size_t at = 0; at < c.bytes.size(); at += piece) {
                const size_t n = std::min(piece, c.bytes.size() - at);
                const auto crc = withCrc ? std::optional<uint32_t>(sim::storage::Crc32(c.bytes.data() + at, n))
                                         : std::nullopt;
                ASSERT_TRUE(firmware.AddSegment(static_cast<uint32_t>(at), c.bytes.data() + at, n, crc));
            }
            EXPECT_EQ(firmware.Downloaded(), c.bytes.size());
            // An image of the format is not held; other bytes are.
            EXPECT_EQ(firmware.KeptBytes().size(), c.check == ImageCheck::NotAnImage ? c.bytes.size() : 0u);
            const auto info = firmware.FinishDownload(sim::storage::Activation::Immediate);
            EXPECT_EQ(info.check, c.check);
            EXPECT_EQ(info.version, c.version);
            // The activated revision is the image's.
            EXPECT_EQ(firmware.Running(), c.check == ImageCheck::Ok ? "VN71" : "VN70");
            EXPECT_EQ(firmware.Downloaded(), 0u);
        }
    }
}

// A segment out of order drops the download: what follows is refused until
// a download starts again at offset 0, and a restart forgets what came first.
TEST(StorageImageStream, OutOfOrderSegmentsAndRestarts)
{
    const auto image = BuildImage("TOVRIN600SAS", "VN72", std::vector<uint8_t>(500, 0x21));
    const auto other = BuildImage("TOVRIN600SAS", "VN73", std::vector<uint8_t>(80, 0x22));
    sim::storage::FirmwareDescription d;
    d.running = "VN70";
    sim::storage::Firmware firmware(d);
    ASSERT_TRUE(firmware.AddSegment(0, image.data(), 100));
    EXPECT_FALSE(firmware.AddSegment(150, image.data() + 150, 100)); // a gap
    EXPECT_EQ(firmware.Downloaded(), 0u);
    EXPECT_FALSE(firmware.AddSegment(100, image.data() + 100, 100)); // the place it would have been
    ASSERT_TRUE(firmware.AddSegment(0, image.data(), 200));
    EXPECT_FALSE(firmware.AddSegment(100, image.data() + 100, 100)); // an overlap
    // Half of one image, then another from its start: the second alone counts.
    ASSERT_TRUE(firmware.AddSegment(0, image.data(), 300));
    ASSERT_TRUE(firmware.AddSegment(0, other.data(), 60));
    EXPECT_FALSE(firmware.DownloadComplete());
    ASSERT_TRUE(firmware.AddSegment(60, other.data() + 60, other.size() - 60));
    EXPECT_TRUE(firmware.DownloadComplete());
    const auto info = firmware.FinishDownload(sim::storage::Activation::Immediate);
    EXPECT_EQ(info.check, sim::storage::ImageCheck::Ok);
    EXPECT_EQ(firmware.Running(), "VN73");
    // S-record text (no image of the format) is kept whole as it arrives.
    const std::string text = "S00600004844521B\r\nS1130000";
    ASSERT_TRUE(firmware.AddSegment(0, reinterpret_cast<const uint8_t*>(text.data()), 5));
    ASSERT_TRUE(firmware.AddSegment(5, reinterpret_cast<const uint8_t*>(text.data()) + 5, text.size() - 5));
    EXPECT_EQ(std::string(firmware.KeptBytes().begin(), firmware.KeptBytes().end()), text);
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
