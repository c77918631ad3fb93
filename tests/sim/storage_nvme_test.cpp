// The simulated NVMe drive: its admin commands through the miniport
// pass-through, and the driver's translation of WRITE BUFFER on the
// namespace's disk into Firmware Image Download and Firmware Commit.
#include "nvmeRequests.h"
#include "sim/storage/firmware_image.h"

namespace simtest {
namespace {

TEST_F(NvmeTest, IdentifyControllerDescribesTheDrivesFirmwareSlotsAndVersion)
{
    struct Case {
        const char* activation;
        uint8_t frmw; // slot 1 read-only, two slots, activation without reset
    };
    for (const Case& c : {Case{"reset", 0x05}, Case{"immediate", 0x15}}) {
        UseOverlay({{"storage",
                     {{"adapters", nlohmann::json::array({{{"id", "nvme0"}, {"firmware", {{"activation", c.activation}}}}})}}}});
        const NvmePassThrough identify = Admin(0x06, 0, 0x01, 0, 4096, 0xAA);
        ASSERT_EQ(identify.Status(), 0) << c.activation;
        const uint8_t* d = identify.Data();
        EXPECT_EQ(Text(d + 64, 8), Node("nvme0").model->firmware) << c.activation;
        EXPECT_EQ(GetLe(identify.buffer, 152 + 80, 4), 0x00010300u); // VER 1.3
        EXPECT_EQ(GetLe(identify.buffer, 152 + 256, 2) & 0x0004, 0x0004u); // OACS: firmware commands
        EXPECT_EQ(d[260], c.frmw) << c.activation;
        EXPECT_EQ(d[512], 0x66);
        EXPECT_EQ(d[513], 0x44);
        EXPECT_EQ(GetLe(identify.buffer, 152 + 516, 4), 1u);
        // The whole 4,096 bytes are the reply: nothing of the caller's buffer remains.
        EXPECT_EQ(std::count(d + 3072, d + 4096, 0xAA), 0);
    }
}

TEST_F(NvmeTest, IdentifyFollowsTheCnsAndTheNamespace)
{
    const auto& ns = Node("nvme0.ns0");
    struct Case {
        uint32_t nsid, cns;
        uint16_t status;
    };
    const Case cases[] = {{1, 0x00, 0}, {2, 0x00, 0x00B}, {0, 0x02, 0}, {1, 0x02, 0}, {0, 0x07, 0x002}};
    for (const Case& c : cases) {
        const std::string label = "nsid " + std::to_string(c.nsid) + " cns " + std::to_string(c.cns);
        const NvmePassThrough identify = Admin(0x06, c.nsid, c.cns, 0, 4096, 0xAA);
        ASSERT_EQ(identify.Status(), c.status) << label;
        if (c.status != 0) continue;
        if (c.cns == 0x00) {
            EXPECT_EQ(GetLe(identify.buffer, 152, 8), ns.blocks) << label;
            // EUI64 and the NGUID's first half: the namespace's world-wide name.
            EXPECT_EQ(GetBe(identify.Data() + 120, 8), ns.wwn) << label;
            EXPECT_EQ(GetBe(identify.Data() + 104, 8), ns.wwn) << label;
            EXPECT_NE(ns.wwn, 0u);
        } else {
            // The active namespace ids above the one given.
            EXPECT_EQ(GetLe(identify.buffer, 152, 4), c.nsid == 0 ? 1u : 0u) << label;
            EXPECT_EQ(GetLe(identify.buffer, 156, 4), 0u) << label;
        }
    }
}

TEST_F(NvmeTest, LogPagesIncludeTheErrorAndFirmwareSlotLogs)
{
    // Get Log Page: log in bits 0-7, dwords (0-based) in bits 16-31.
    const NvmePassThrough errors = Admin(0x02, 0xFFFFFFFF, 0x01 | (15u << 16), 0, 64, 0xAA);
    EXPECT_EQ(errors.Status(), 0);
    EXPECT_EQ(std::count(errors.Data(), errors.Data() + 64, 0), 64);
    const NvmePassThrough slots = Admin(0x02, 0xFFFFFFFF, 0x03 | (127u << 16), 0, 512);
    ASSERT_EQ(slots.Status(), 0);
    EXPECT_EQ(slots.Data()[0], 0x01); // running from slot 1, nothing for the next reset
    EXPECT_EQ(Text(slots.Data() + 8, 8), Node("nvme0").model->firmware);
    EXPECT_EQ(Text(slots.Data() + 16, 8), "");
    EXPECT_EQ(Admin(0x02, 0xFFFFFFFF, 0x05 | (127u << 16), 0, 512).Status(), 0x002);
}

TEST_F(NvmeTest, WriteBufferOnTheNamespaceBecomesImageDownloadAndCommit)
{
    const std::string product = Node("nvme0").model->imageProduct;
    const std::vector<uint8_t> image = Image(product, "ZQ2A0001", 12280); // 12,328 bytes
    ASSERT_EQ(image.size() % 4, 0u);
    const size_t mark = Mark();
    const std::vector<uint8_t> first(image.begin(), image.begin() + 8192);
    const std::vector<uint8_t> rest(image.begin() + 8192, image.end());
    EXPECT_EQ(WriteBuffer(0x0E, 0, 0, first).Status(), 0);
    EXPECT_EQ(WriteBuffer(0x0E, 0, 8192, rest).Status(), 0);
    EXPECT_EQ(Firmware().running, Node("nvme0").model->firmware); // only downloaded
    const Spt activate = WriteBuffer(0x0F, 0, 0, {});
    EXPECT_EQ(activate.Status(), 0);
    // Download in dwords (count 0-based, offset), then commit with action 1
    // (replace, activate at the next reset) into the drive's choice of slot.
    EXPECT_EQ(NvmeSince(mark), (std::vector<std::vector<uint32_t>>{
                                   {0x11, 2047, 0, 0}, {0x11, 1033, 2048, 0}, {0x10, 1u << 3, 0, 0}}));
    EXPECT_EQ(Firmware().running, Node("nvme0").model->firmware);
    EXPECT_EQ(Admin(0x02, 0xFFFFFFFF, 0x03 | (127u << 16), 0, 512).Data()[0], 0x21);
    sim::Machine::Current().Storage().Reboot();
    EXPECT_EQ(Firmware().running, "ZQ2A0001");
    EXPECT_FALSE(Firmware().staged.has_value());
    // INQUIRY on the namespace: the first four characters of the revision.
    Spt inquiry(Inquiry(), 1, 96);
    Device disk(DiskPath());
    ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, inquiry.request), 0u);
    EXPECT_EQ(Text(inquiry.data.data() + 32, 4), "ZQ2A");
    EXPECT_EQ(Text(inquiry.data.data() + 8, 8), "NVMe");
    // The slot log follows: slot 2 holds the image and runs.
    const NvmePassThrough slots = Admin(0x02, 0xFFFFFFFF, 0x03 | (127u << 16), 0, 512);
    EXPECT_EQ(slots.Data()[0], 0x02);
    EXPECT_EQ(Text(slots.Data() + 16, 8), "ZQ2A0001");
}

TEST_F(NvmeTest, DownloadAndActivateRunsTheImageAfterTheResetTheDriverGives)
{
    const size_t mark = Mark();
    const std::vector<uint8_t> image = Image(Node("nvme0").model->imageProduct, "ZQ2A0004", 4096);
    EXPECT_EQ(WriteBuffer(0x05, 0, 0, image).Status(), 0);
    // Commit with action 3: the drive asks for a controller reset, which the
    // driver performs.
    const auto sent = NvmeSince(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::vector<uint32_t>{0x10, 3u << 3, 0, 0x111}));
    EXPECT_EQ(Firmware().running, "ZQ2A0004");
    EXPECT_FALSE(Firmware().staged.has_value());
}

TEST_F(NvmeTest, ImagesThatNeedARebootWaitForIt)
{
    UseOverlay({{"storage", {{"adapters", nlohmann::json::array({{{"id", "nvme0"}, {"firmware", {{"activation", "reboot"}}}}})}}}});
    const std::vector<uint8_t> image = Image(Node("nvme0").model->imageProduct, "ZQ2A0002", 4096);
    EXPECT_EQ(WriteBuffer(0x05, 0, 0, image).Status(), 0);
    EXPECT_EQ(Firmware().running, Node("nvme0").model->firmware);
    ASSERT_TRUE(Firmware().staged.has_value());
    EXPECT_EQ(Firmware().staged->version, "ZQ2A0002");
    const NvmePassThrough slots = Admin(0x02, 0xFFFFFFFF, 0x03 | (127u << 16), 0, 512);
    EXPECT_EQ(slots.Data()[0], 0x21); // slot 1 runs, slot 2 after the next reset
}

TEST_F(NvmeTest, ACommitAnsweredWithAResetStatusHasTakenTheImage)
{
    // A fault's status on an admin command: on Firmware Commit, a status
    // asking for a reset is the drive's answer once the commit took the image,
    // which waits for the reset the drive's rule names (a controller reset
    // here); on the download it is a failure.
    struct Case {
        const char* label;
        uint8_t opcode;
        uint16_t nvmeStatus;
        bool deferred; // WRITE BUFFER 0Eh then 0Fh, else 05h
        uint8_t senseKey;
        const char* staged; // null when nothing waits
        sim::catalog::Activation when;
    };
    using sim::catalog::Activation;
    const Case cases[] = {
        {"reboot asked on the deferred commit", 0x10, 0x10B, true, 0, "ZQ2A0005", Activation::Reset},
        {"power cycle asked on download and activate", 0x10, 0x110, false, 0, "ZQ2A0005", Activation::Reset},
        {"controller reset asked on the deferred commit", 0x10, 0x111, true, 0, "ZQ2A0005", Activation::Reset},
        {"reboot status on the download", 0x11, 0x10B, true, 0x04, nullptr, Activation::Reset},
    };
    for (const Case& c : cases) {
        UseOverlay({{"faults", nlohmann::json::array(
                                   {{{"device", "nvme0"}, {"scsi", c.opcode}, {"nvme_status", c.nvmeStatus}}})}});
        const std::string old = Firmware().running;
        const std::vector<uint8_t> image = Image(Node("nvme0").model->imageProduct, "ZQ2A0005", 4096);
        const uint8_t key = c.deferred ? (WriteBuffer(0x0E, 0, 0, image).SenseKey() |
                                          (c.opcode == 0x11 ? 0 : WriteBuffer(0x0F, 0, 0, {}).SenseKey()))
                                       : WriteBuffer(0x05, 0, 0, image).SenseKey();
        EXPECT_EQ(key, c.senseKey) << c.label;
        EXPECT_EQ(Firmware().running, old) << c.label;
        ASSERT_EQ(Firmware().staged.has_value(), c.staged != nullptr) << c.label;
        if (c.staged == nullptr) continue;
        EXPECT_EQ(Firmware().staged->version, c.staged) << c.label;
        EXPECT_EQ(Firmware().staged->activation, c.when) << c.label;
    }
}

TEST_F(NvmeTest, RefusedWriteBuffersAnswerWithTheTranslatedSense)
{
    const std::string product = Node("nvme0").model->imageProduct;
    const std::vector<uint8_t> image = Image(product, "ZQ2A0003", 4096);
    const std::vector<uint8_t> foreign = Image("NOTTHISONE", "ZQ2A0003", 4096);
    struct Case {
        const char* label;
        uint8_t mode, bufferId;
        uint32_t offset;
        std::vector<uint8_t> data;
        uint8_t key, asc;
        uint16_t nvmeStatus; // of the last NVMe command, 0 when none was sent
    };
    const std::vector<Case> cases = {
        {"mode without a translation", 0x07, 0, 0, image, 0x05, 0x24, 0},
        {"offset off the update granularity", 0x0E, 0, 4, std::vector<uint8_t>(8, 0), 0x05, 0x24, 0x002},
        {"length not whole dwords", 0x0E, 0, 0, std::vector<uint8_t>(6, 0), 0x05, 0x24, 0},
        {"foreign image", 0x05, 0, 0, foreign, 0x05, 0x26, 0x107},
        {"read-only slot", 0x05, 1, 0, image, 0x05, 0x24, 0x106},
    };
    for (const Case& c : cases) {
        const size_t mark = Mark();
        const Spt spt = WriteBuffer(c.mode, c.bufferId, c.offset, c.data);
        EXPECT_EQ(spt.Status(), 0x02) << c.label;
        EXPECT_EQ(spt.SenseKey(), c.key) << c.label;
        EXPECT_EQ(spt.Asc(), c.asc) << c.label;
        const auto sent = NvmeSince(mark);
        EXPECT_EQ(sent.empty() ? 0u : sent.back()[3], c.nvmeStatus) << c.label;
    }
    EXPECT_EQ(Firmware().running, Node("nvme0").model->firmware);
    // A status of another type is no firmware status: an internal failure.
    UseOverlay({{"faults", nlohmann::json::array({{{"device", "nvme0"}, {"scsi", 0x10}, {"nvme_status", 0x50B}}})}});
    const Spt spt = WriteBuffer(0x05, 0, 0, image);
    EXPECT_EQ(spt.SenseKey(), 0x04);
    EXPECT_EQ(spt.Asc(), 0x44);
}

} // namespace
} // namespace simtest
