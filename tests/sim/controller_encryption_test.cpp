// Encryption of the simulated array controller: the identify fields and the
// feature page from its description, the encryption sense pages, their
// refusal where the controller has no encryption, and the description's
// load and save.
#include "storageRequests.h"

#include "sim/storage/controller_encryption.h"
#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using ControllerEncryptionSim = MachineTest;

// Every value here is read back from a fixed offset in PagesCarryTheirRecords. For example,
// retry_interval 30 is read as the 2 bytes at offset 14 of page 1.
const nlohmann::json kEncryption = {
    {"capabilities", 0x7F},
    {"status_flags", 0x00030005},
    {"mode", 2},
    {"recovery_question", "first pet?"},
    {"local_key_cache", {{"flags", 7}, {"retry_attempts", 5}, {"retry_interval", 30}, {"persistent", true}}},
    {"boot_password_status", 0x3002},
    {"password_status",
     {{"valid", 1}, {"crypto_attempts", 3}, {"crypto_lockout_seconds", 40}, {"user_attempts", 2},
      {"user_lockout_seconds", 50}}},
    {"key_manager", {{"retrieval", 3}, {"connection", 4}}},
    {"boot_status", {{"code", 1}, {"disabled", 0x11}}},
    {"initial_kek", {{"ikek", 3}, {"reset", 5}, {"controller_key", 13}}},
    {"features_enabled", 0x00ABCDEF},
};

void UseEncryption(const nlohmann::json& encryption)
{
    // The whole current machine is replaced each time, with ctrl0 of the default base given this
    // encryption block.
    sim::Machine::Use({{"base", "default"},
                       {"storage", {{"adapters", {{{"id", "ctrl0"}, {"encryption", encryption}}}}}}});
}

// BMIC 1Eh of one page; the exchange after it went through.
Ciss SensePage(uint32_t page)
{
    // The page number fills cdb bytes 2 to 5, most significant byte first: page 13 becomes 00 00
    // 00 0D.
    std::vector<uint8_t> cdb = BmicRead(0x1E, 512);
    cdb[2] = static_cast<uint8_t>(page >> 24);
    cdb[3] = static_cast<uint8_t>(page >> 16);
    cdb[4] = static_cast<uint8_t>(page >> 8);
    cdb[5] = static_cast<uint8_t>(page);
    Ciss request(ControllerLun(), cdb, 1, 512);
    Device controller(kControllerPath);
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    return request;
}

std::vector<uint8_t> Identify()
{
    Ciss request(ControllerLun(), BmicRead(0x11, 1024), 1, 1024);
    Device controller(kControllerPath);
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    // The 1024 reply bytes are copied out, so callers do not depend on the request buffer after it
    // goes away.
    return std::vector<uint8_t>(request.Data(), request.Data() + 1024);
}

TEST_F(ControllerEncryptionSim, WithoutADescriptionTheControllerHasNoEncryption)
{
    const std::vector<uint8_t> identify = Identify();
    // With no encryption description, identify byte 126 and the 4-byte value at offset 282 are
    // both zero.
    EXPECT_EQ(identify[126], 0);
    EXPECT_EQ(GetLe(identify, 282, 4), 0u);
    const auto page = sim::storage::EncryptionFeaturePage(*sim::Machine::Current().Storage().Description().Find("ctrl0"));
    // The feature page keeps its 4-byte header (7, 1, 4, 0) even with no encryption, and its
    // capability byte is 0.
    EXPECT_EQ(page, (std::vector<uint8_t>{7, 1, 4, 0, 0, 0, 0, 0}));
    for (uint32_t n : {1u, 3u, 13u}) {
        const Ciss refused = SensePage(n);
        // Each page is refused with status 2 and sense key 5 rather than returned empty.
        EXPECT_EQ(refused.Status(), 2) << n;
        EXPECT_EQ(refused.SenseKey(), 5) << n;
    }
}

TEST_F(ControllerEncryptionSim, IdentifyFieldsAndFeaturePageFollowTheDescription)
{
    UseEncryption(kEncryption);
    const std::vector<uint8_t> identify = Identify();
    // Feature-page bits 0-5 sit at identify bits 0, 2, 3, 4, 5, 6.
    EXPECT_EQ(identify[126], 0x7D);
    // From capabilities 0x7F, the low six bits give 0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40 =
    // 0x7D; capability bit 6 does not appear in this byte.
    EXPECT_EQ(GetLe(identify, 282, 4), 0x00030005u);
    // Only the low two bits of the value at offset 286 carry the mode, here 2.
    EXPECT_EQ(GetLe(identify, 286, 4) & 3u, 2u);
    EXPECT_EQ(GetLe(identify, 184, 4) & 0x00100000u, 0x00100000u); // the extended reply stays marked
    const auto page = sim::storage::EncryptionFeaturePage(*sim::Machine::Current().Storage().Description().Find("ctrl0"));
    // The feature page carries the capabilities byte unchanged at offset 4, bit 6 included.
    EXPECT_EQ(page, (std::vector<uint8_t>{7, 1, 4, 0, 0x7F, 0, 0, 0}));
}

TEST_F(ControllerEncryptionSim, PagesCarryTheirRecords)
{
    UseEncryption(kEncryption);
    struct Field {
        uint32_t page;
        size_t offset;
        size_t width;
        uint64_t value;
    };
    const Field fields[] = {
        {1, 0, 4, 7},       {1, 8, 2, 5},   {1, 14, 2, 30},   {1, 16, 4, 2},    {6, 0, 2, 0x3002},
        {7, 0, 1, 3},       {7, 1, 1, 5},   {7, 2, 1, 13},    {8, 0, 4, 1},     {8, 4, 1, 0x11},
        {9, 0, 4, 1},       {9, 4, 4, 3},   {9, 8, 4, 40},    {9, 12, 4, 2},    {9, 16, 4, 50},
        {10, 0, 1, 3},      {10, 1, 1, 4},  {13, 4, 4, 0x00ABCDEF},
    };
    for (const Field& f : fields) {
        const Ciss reply = SensePage(f.page);
        ASSERT_EQ(reply.Status(), 0) << f.page;
        uint64_t value = 0;
        // Fields are read little-endian: width bytes from offset, the lowest byte first.
        for (size_t i = 0; i < f.width; ++i) value |= uint64_t{reply.Data()[f.offset + i]} << (8 * i);
        EXPECT_EQ(value, f.value) << "page " << f.page << " offset " << f.offset;
    }
    const Ciss recovery = SensePage(3);
    // Text reads the recovery question back from the page as it was described.
    EXPECT_EQ(Text(recovery.Data(), 512), "first pet?");

    // Page 2 is refused even with encryption described.
    EXPECT_EQ(SensePage(2).Status(), 2);
    nlohmann::json noBreakout = kEncryption;
    // 0x3F clears capability bit 6 alone. Page 13 is then refused while page 1 is still answered,
    // so page 13 depends on that bit.
    noBreakout["capabilities"] = 0x3F;
    UseEncryption(noBreakout);
    EXPECT_EQ(SensePage(13).Status(), 2);
    EXPECT_EQ(SensePage(1).Status(), 0);
}

TEST_F(ControllerEncryptionSim, DescriptionIsCheckedAndSavedWhole)
{
    UseEncryption(kEncryption);
    const nlohmann::json saved = sim::Machine::Current().Save();
    // Loading the saved JSON must save back identically and serve the same pages: page 9 offset 16
    // still holds user_lockout_seconds 50.
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);
    EXPECT_EQ(SensePage(9).Data()[16], 50);

    nlohmann::json wrong = kEncryption;
    // An unknown key inside a nested record makes loading fail.
    wrong["key_manager"]["cable"] = 1;
    EXPECT_THROW(UseEncryption(wrong), sim::MachineError);
    wrong = kEncryption;
    // Mode 4 is rejected when the machine is loaded.
    wrong["mode"] = 4;
    EXPECT_THROW(UseEncryption(wrong), sim::MachineError);
}

} // namespace
} // namespace simtest
