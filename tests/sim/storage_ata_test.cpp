// The ATA commands a simulated SATA drive answers through SCSI-to-ATA
// translation (ATA PASS-THROUGH(16)): IDENTIFY DEVICE (decoded by hdparm),
// the general-purpose and SMART logs, SMART data and DOWNLOAD MICROCODE.
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "sim/storage/firmware_image.h"
#include "tests/fixtures/sgTools.h"
#include "tests/sim/storageRequests.h"

#include <cstdio>
#include <fstream>

namespace {

using namespace simtest;
using StorageAta = MachineTest;

const std::u16string kSataDisk = u"\\\\.\\PhysicalDrive3";
constexpr const char* kSataId = "hba0.d1";

struct AtaRegisters {
    uint8_t features = 0;
    uint16_t count = 0;
    uint8_t lbaLow = 0;
    uint16_t lbaMid = 0; // bits 15-8 go to the previous register
    uint8_t lbaHigh = 0;
    uint8_t command = 0;
};

enum class Data { None, In, Out };

// ATA PASS-THROUGH(16), extended, with the registers returned as sense.
struct Sat {
    Spt spt;
    Sat(const AtaRegisters& r, Data data, const std::vector<uint8_t>& out, size_t length)
        : spt({0x85, static_cast<uint8_t>((data == Data::None ? 3 : data == Data::In ? 4 : 5) << 1 | 1),
               static_cast<uint8_t>(data == Data::None ? 0x20 : data == Data::In ? 0x2E : 0x26), 0, r.features,
               static_cast<uint8_t>(r.count >> 8), static_cast<uint8_t>(r.count), 0, r.lbaLow,
               static_cast<uint8_t>(r.lbaMid >> 8), static_cast<uint8_t>(r.lbaMid), 0, r.lbaHigh, 0, r.command, 0},
              data == Data::In ? 1 : 0, length)
    {
        if (data == Data::Out) spt.data = out;
    }
    // The ATA status register of the returned registers.
    uint8_t AtaStatus() const { return spt.request[56 + 21]; }
    bool Aborted() const { return (AtaStatus() & 0x01) != 0 && spt.request[56 + 11] == 0x04; }
};

Sat Send(Device& disk, const AtaRegisters& r, Data data, size_t length, const std::vector<uint8_t>& out = {})
{
    Sat sat(r, data, out, data == Data::Out ? out.size() : length);
    EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, sat.spt.request), 0u);
    return sat;
}

uint64_t Le64(const std::vector<uint8_t>& data, size_t at)
{
    return GetLe(data, at, 8);
}

std::string Running()
{
    return sim::Machine::Current().Storage().Find(kSataId)->FirmwareState().running;
}

TEST_F(StorageAta, IdentifyDeviceDecodesWithHdparm)
{
    if (!sgtools::ToolPresent("hdparm")) GTEST_SKIP() << "hdparm is not installed";
    Device disk(kSataDisk);
    ASSERT_TRUE(disk.Open());
    const Sat identify = Send(disk, {0, 1, 0, 0, 0, 0xEC}, Data::In, 512);
    ASSERT_EQ(identify.AtaStatus(), 0x50);
    // hdparm reads the 256 words as hexadecimal text.
    const std::string file = sgtools::TestFile(".words");
    {
        std::ofstream out(file);
        for (size_t word = 0; word < 256; ++word) {
            char text[8];
            std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(GetLe(identify.spt.data, 2 * word, 2)));
            out << text << ((word % 8) == 7 ? "\n" : " ");
        }
    }
    const std::string decoded = sgtools::Run("hdparm --Istdin <" + file);
    std::remove(file.c_str());
    EXPECT_NE(decoded.find("Model Number:       TOVRIN480SATA"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("48-bit"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Checksum: correct"), std::string::npos) << decoded;
}

TEST_F(StorageAta, LogsReadThroughReadLogExtAndSmart)
{
    Device disk(kSataDisk);
    ASSERT_TRUE(disk.Open());
    // The general-purpose log directory lists the statistics and identify logs.
    const Sat directory = Send(disk, {0, 1, 0x00, 0, 0, 0x2F}, Data::In, 512);
    ASSERT_EQ(directory.AtaStatus(), 0x50);
    EXPECT_EQ(GetLe(directory.spt.data, 0, 2), 1u);
    EXPECT_EQ(GetLe(directory.spt.data, 2 * 0x04, 2), 2u);
    EXPECT_EQ(GetLe(directory.spt.data, 2 * 0x30, 2), 4u);

    // Power-on hours: general statistics page, supported and valid.
    const Sat statistics = Send(disk, {0, 1, 0x04, 1, 0, 0x2F}, Data::In, 512);
    ASSERT_EQ(statistics.AtaStatus(), 0x50);
    EXPECT_EQ(Le64(statistics.spt.data, 16) >> 62, 3u);
    EXPECT_GT(GetLe(statistics.spt.data, 16, 4), 0u);

    // Supported capabilities: the download forms this drive takes (whole
    // image and offsets, both activated at once; nothing deferred).
    const Sat capabilities = Send(disk, {0, 1, 0x30, 3, 0, 0x2F}, Data::In, 512);
    ASSERT_EQ(capabilities.AtaStatus(), 0x50);
    const uint64_t download = Le64(capabilities.spt.data, 16);
    EXPECT_EQ(download >> 63, 1u);
    EXPECT_EQ((download >> 32) & 0x7, 0x3u);

    // Two pages in one read: the identify log's page list, then its copy of
    // IDENTIFY DEVICE data.
    const Sat two = Send(disk, {0, 2, 0x30, 0, 0, 0x2F}, Data::In, 1024);
    ASSERT_EQ(two.AtaStatus(), 0x50);
    EXPECT_EQ(two.spt.data[8], 4);
    const Sat identify = Send(disk, {0, 1, 0, 0, 0, 0xEC}, Data::In, 512);
    EXPECT_TRUE(std::equal(identify.spt.data.begin(), identify.spt.data.end(), two.spt.data.begin() + 512));

    // SMART READ LOG of the directory and SMART READ DATA with its checksum.
    const Sat smartDirectory = Send(disk, {0xD5, 1, 0x00, 0xC24F & 0xFF, 0xC2, 0xB0}, Data::In, 512);
    ASSERT_EQ(smartDirectory.AtaStatus(), 0x50);
    EXPECT_EQ(GetLe(smartDirectory.spt.data, 2 * 0x30, 2), 4u);
    const Sat smart = Send(disk, {0xD0, 1, 0, 0x4F, 0xC2, 0xB0}, Data::In, 512);
    ASSERT_EQ(smart.AtaStatus(), 0x50);
    uint8_t sum = 0;
    for (uint8_t b : smart.spt.data) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
}

TEST_F(StorageAta, ReadsTheDriveDoesNotKeepAreAborted)
{
    Device disk(kSataDisk);
    ASSERT_TRUE(disk.Open());
    const struct {
        const char* what;
        AtaRegisters registers;
        size_t length;
    } cases[] = {
        {"log not kept", {0, 1, 0xD1, 0, 0, 0x2F}, 512},
        {"page past the log", {0, 1, 0x04, 2, 0, 0x2F}, 512},
        {"count past the log", {0, 3, 0x04, 0, 0, 0x2F}, 1536},
        {"buffer shorter than the count", {0, 2, 0x30, 0, 0, 0x2F}, 512},
        {"statistics through SMART", {0xD5, 1, 0x04, 0x4F, 0xC2, 0xB0}, 512},
        {"SMART without its signature", {0xD0, 1, 0, 0, 0, 0xB0}, 512},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Send(disk, c.registers, Data::In, c.length).Aborted()) << c.what;
    }
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& image, size_t offset, size_t length)
{
    std::vector<uint8_t> part(image.begin() + offset, image.begin() + offset + length);
    return part;
}

TEST_F(StorageAta, DownloadMicrocodeTakesWholeAndSegmentedImages)
{
    Device disk(kSataDisk);
    ASSERT_TRUE(disk.Open());
    // Images padded to whole blocks.
    auto image = sim::storage::BuildImage("TOVRIN480SATA", "ZVT9", std::vector<uint8_t>(1000, 0x33));
    image.resize((image.size() + 511) / 512 * 512, 0);
    const uint16_t blocks = static_cast<uint16_t>(image.size() / 512);

    // Subcommand 07h: the whole image, activated at once.
    EXPECT_EQ(Send(disk, {0x07, blocks, 0, 0, 0, 0x92}, Data::Out, 0, image).AtaStatus(), 0x50);
    EXPECT_EQ(Running(), "ZVT9");

    // Subcommand 03h: two segments at their block offsets.
    auto next = sim::storage::BuildImage("TOVRIN480SATA", "ZVU1", std::vector<uint8_t>(1000, 0x44));
    next.resize((next.size() + 511) / 512 * 512, 0);
    const uint16_t first = 1;
    const uint16_t rest = static_cast<uint16_t>(next.size() / 512 - first);
    EXPECT_EQ(Send(disk, {0x03, first, 0, 0, 0, 0x92}, Data::Out, 0, Slice(next, 0, 512)).AtaStatus(), 0x50);
    EXPECT_EQ(Running(), "ZVT9");
    EXPECT_EQ(Send(disk, {0x03, rest, 0, first, 0, 0x92}, Data::Out, 0, Slice(next, 512, rest * 512u)).AtaStatus(),
              0x50);
    EXPECT_EQ(Running(), "ZVU1");
}

// A drive that takes one block per DOWNLOAD MICROCODE keeps DRQ set on a
// longer segment and keeps none of it; one-block segments go through. The
// direct ATA pass-through returns the status register in the command byte.
TEST_F(StorageAta, DownloadMicrocodeOfMoreBlocksThanTheDriveTakesLeavesDrqSet)
{
    nlohmann::json description = sim::Machine::DefaultDescription();
    nlohmann::json& drive = description["storage"]["adapters"][1]["expanders"][0]["drives"][1];
    ASSERT_EQ(drive["id"], kSataId);
    drive["download_drq_blocks"] = 1;
    sim::Machine::Use(description);
    Device disk(kSataDisk);
    ASSERT_TRUE(disk.Open());
    auto image = sim::storage::BuildImage("TOVRIN480SATA", "ZVT9", std::vector<uint8_t>(1000, 0x33));
    image.resize((image.size() + 511) / 512 * 512, 0);
    const auto direct = [&](uint8_t blocks, uint8_t offset) {
        std::vector<uint8_t> apt(48, 0);
        PutLe(apt, 0, 48, 2);
        PutLe(apt, 2, 0x05, 2); // drive ready, data out
        PutLe(apt, 8, blocks * 512u, 4);
        PutLe(apt, 24, reinterpret_cast<uintptr_t>(image.data() + offset * 512u), 8);
        apt[40] = 0x03;
        apt[41] = blocks;
        apt[43] = offset;
        apt[46] = 0x92;
        EXPECT_EQ(disk.Control(IOCTL_ATA_PASS_THROUGH_DIRECT, apt), 0u);
        return apt[46];
    };
    EXPECT_EQ(direct(2, 0), 0x58) << "DRDY, DSC, DRQ";
    EXPECT_EQ(Running(), "ZVT2");
    for (uint8_t block = 0; block < image.size() / 512; ++block) {
        EXPECT_EQ(direct(1, block), 0x50) << int(block);
    }
    EXPECT_EQ(Running(), "ZVT9");
}

TEST_F(StorageAta, DownloadMicrocodeRefusalsLeaveTheRunningFirmware)
{
    Device disk(kSataDisk);
    ASSERT_TRUE(disk.Open());
    const std::string before = Running();
    auto other = sim::storage::BuildImage("TOVRIN600SAS", "ZVT9", std::vector<uint8_t>(1000, 0x33));
    other.resize(1536, 0);
    auto good = sim::storage::BuildImage("TOVRIN480SATA", "ZVT9", std::vector<uint8_t>(1000, 0x33));
    good.resize(1536, 0);
    auto corrupt = good;
    corrupt[100] ^= 0xFF;
    const struct {
        const char* what;
        AtaRegisters registers;
        std::vector<uint8_t> data;
    } cases[] = {
        {"image for another model", {0x07, 3, 0, 0, 0, 0x92}, other},
        {"corrupt image", {0x07, 3, 0, 0, 0, 0x92}, corrupt},
        {"deferred form the drive does not take", {0x0E, 3, 0, 0, 0, 0x92}, good},
        {"unknown subcommand", {0x01, 3, 0, 0, 0, 0x92}, good},
        {"segment out of order", {0x03, 1, 0, 2, 0, 0x92}, Slice(good, 1024, 512)},
        {"no blocks", {0x07, 0, 0, 0, 0, 0x92}, good},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Send(disk, c.registers, Data::Out, 0, c.data).Aborted()) << c.what;
        EXPECT_EQ(Running(), before) << c.what;
    }
}

} // namespace
