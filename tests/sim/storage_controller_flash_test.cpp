// The simulated array controller's firmware side, driven with raw BMIC CDBs:
// the ordering rules of free, collect and flash, the image check, activation
// at the reboot or at once, online activation and the boot-strap store.
#include "storageRequests.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using sim::storage::BuildImage;
using sim::storage::ScsiExchange;

// Drives the simulated array controller's firmware path with raw BMIC CDBs. Bmic packs a target
// into CDB bytes 2-5 and an opcode into byte 6, sends it to ctrl0 and returns status, sense key,
// ASC and the data buffer. Free, Collect and Flash are the three firmware steps; they must come in
// that order, with Collect segments numbered 1..count, and FlashWhole runs them for a whole image.
// The tests check that an out-of-order step drops what was collected, that bad images are refused
// at the flash, and how a staged image becomes the running one.
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kSequenceError = 0x2C;
constexpr uint8_t kInvalidCdb = 0x24;
constexpr uint8_t kInvalidParameters = 0x26;

class ControllerFlashSide : public MachineTest {
protected:
    static sim::storage::DeviceModel& Controller() { return *sim::Machine::Current().Storage().Find("ctrl0"); }
    static sim::storage::FirmwareDescription Firmware() { return Controller().FirmwareState(); }

    struct Outcome {
        uint8_t status;
        uint8_t key;
        uint8_t asc;
        std::vector<uint8_t> data;
    };

    // One BMIC command to the controller: target in CDB bytes 2-5.
    static Outcome Bmic(uint8_t cdb0, uint8_t opcode, uint32_t target, sim::storage::Direction direction,
                        std::vector<uint8_t> data = {}, const std::vector<uint8_t>& cdbTail = {})
    {
        // Target is big-endian in bytes 2-5. cdbTail overwrites from byte 7, so it may hold at
        // most 3 bytes.
        std::vector<uint8_t> cdb = {cdb0, 0, static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                                    static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target), opcode, 0, 0, 0};
        for (size_t i = 0; i < cdbTail.size(); ++i) cdb[7 + i] = cdbTail[i];
        ScsiExchange x;
        x.cdb = sim::wire::Bytes(cdb.data(), cdb.size());
        x.data = sim::wire::Bytes(data.data(), data.size());
        x.direction = direction;
        Controller().Scsi(x, 0);
        // The ASC is sense byte 12; the data vector is returned so that replies to In commands can
        // be read.
        return {x.status, static_cast<uint8_t>(x.sense[2] & 0x0F), x.sense[12], data};
    }
    static Outcome Free() { return Bmic(0x27, 0xD3, 0, sim::storage::Direction::None); }
    static Outcome Flash() { return Bmic(0x27, 0xF7, 0, sim::storage::Direction::None); }
    static Outcome Collect(uint16_t number, uint16_t count, std::vector<uint8_t> segment)
    {
        // Count and number are interleaved by byte: count high, number high, count low, number low
        // in CDB bytes 2-5. Segment 1 of 2 gives 00 00 02 01.
        const uint32_t target = (static_cast<uint32_t>(count >> 8) << 24) | (static_cast<uint32_t>(number >> 8) << 16) |
                                (static_cast<uint32_t>(count & 0xFF) << 8) | (number & 0xFF);
        return Bmic(0x27, 0xD2, target, sim::storage::Direction::Out, std::move(segment));
    }
    // Frees, collects the image in 16 KiB segments and flashes it.
    static Outcome FlashWhole(const std::vector<uint8_t>& image)
    {
        // Free starts the collection; its outcome is not checked.
        Free();
        // 16 KiB segments, rounded up: a 16,394-byte image gives count 2, with a 10-byte second
        // segment.
        const uint16_t count = static_cast<uint16_t>((image.size() + 0x3FFF) / 0x4000);
        for (uint16_t n = 1; n <= count; ++n) {
            const size_t from = (n - 1u) * 0x4000u;
            const size_t to = std::min(image.size(), from + 0x4000);
            const Outcome collected = Collect(n, count, std::vector<uint8_t>(image.begin() + from, image.begin() + to));
            // Stops at the first refused segment and returns that outcome without flashing.
            if (collected.status != 0) return collected;
        }
        return Flash();
    }
};

TEST_F(ControllerFlashSide, StepsOutOfOrderAreRefusedAndDropTheCollection)
{
    // An image just over one segment long, so the in-order path has a full first segment and a
    // short last one.
    const auto image = BuildImage("0A1E1E5A", "7.10", std::vector<uint8_t>(0x4000 + 10, 1));
    const std::vector<uint8_t> first(image.begin(), image.begin() + 0x4000);
    const std::vector<uint8_t> rest(image.begin() + 0x4000, image.end());
    struct Case {
        const char* what;
        std::function<Outcome()> run;
    };
    // Each case breaks one ordering rule. They collect before a free, flash with nothing
    // collected, skip a segment or number one 0, change the count, send a short segment that is
    // not the last, or flash early.
    const Case cases[] = {
        {"collect before any free", [&] { return Collect(1, 2, first); }},
        {"flash with nothing collected", [&] { Free(); return Flash(); }},
        {"a segment skipped", [&] { Free(); return Collect(2, 2, rest); }},
        {"the count changing", [&] { Free(); Collect(1, 2, first); return Collect(2, 3, rest); }},
        {"a short segment before the last", [&] { Free(); return Collect(1, 2, rest); }},
        {"flash before the last segment", [&] { Free(); Collect(1, 2, first); return Flash(); }},
        {"segment 0", [&] { Free(); return Collect(0, 2, first); }},
    };
    for (const Case& c : cases) {
        // A flash of an earlier case leaves nothing collected.
        Flash();
        const Outcome outcome = c.run();
        EXPECT_EQ(outcome.status, 2) << c.what;
        EXPECT_EQ(outcome.key, kIllegalRequest) << c.what;
        EXPECT_EQ(outcome.asc, kSequenceError) << c.what;
        // The refusal dropped what was collected: flashing now is out of order too.
        EXPECT_EQ(Flash().asc, kSequenceError) << c.what;
        // Neither the running version nor the staged state changes on any refusal.
        EXPECT_EQ(Firmware().running, "6.60") << c.what;
        EXPECT_FALSE(Firmware().staged) << c.what;
    }
    // In order, the same segments are taken and the image staged.
    EXPECT_EQ(FlashWhole(image).status, 0);
    ASSERT_TRUE(Firmware().staged);
    EXPECT_EQ(Firmware().staged->version, "7.10");
}

TEST_F(ControllerFlashSide, TheImageIsCheckedAtTheFlash)
{
    auto corrupt = BuildImage("0A1E1E5A", "7.11", std::vector<uint8_t>(300, 4));
    // A single flipped byte in an otherwise valid image.
    corrupt[60] ^= 0x01;
    auto truncated = BuildImage("0A1E1E5A", "7.11", std::vector<uint8_t>(300, 4));
    truncated.resize(200);
    // Each must end with status 2 and ASC 26h, leaving 6.60 running and nothing staged.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"an image for another model", BuildImage("0A1C1E5A", "7.11", std::vector<uint8_t>(300, 4))},
        {"a corrupt image", corrupt},
        {"a truncated image", truncated},
        {"no image", std::vector<uint8_t>(300, 0xEE)},
    };
    for (const auto& c : cases) {
        const Outcome outcome = FlashWhole(c.second);
        EXPECT_EQ(outcome.status, 2) << c.first;
        EXPECT_EQ(outcome.asc, kInvalidParameters) << c.first;
        EXPECT_EQ(Firmware().running, "6.60") << c.first;
        EXPECT_FALSE(Firmware().staged) << c.first;
    }
}

TEST_F(ControllerFlashSide, ActivationFollowsTheDescription)
{
    const auto image = BuildImage("0A1E1E5A", "7.12", std::vector<uint8_t>(64, 8));
    // The built-in controller stages until the reboot.
    ASSERT_EQ(FlashWhole(image).status, 0);
    EXPECT_EQ(Firmware().running, "6.60");
    sim::Machine::Current().Storage().Reboot();
    EXPECT_EQ(Firmware().running, "7.12");

    // One described as activating at once runs the image after the flash.
    UseOverlay({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"firmware", {{"activation", "immediate"}}}}}}}}});
    // The overlay brings the controller back to 6.60 before the flash with immediate activation.
    ASSERT_EQ(Firmware().running, "6.60");
    ASSERT_EQ(FlashWhole(image).status, 0);
    EXPECT_EQ(Firmware().running, "7.12");
    EXPECT_FALSE(Firmware().staged);
}

TEST_F(ControllerFlashSide, BackgroundActivityAndOnlineActivationAreState)
{
    auto& controller = static_cast<sim::storage::ControllerModel&>(Controller());
    // 98h pauses and 99h resumes background activity; the test reads the controller's atomic flag
    // directly.
    Bmic(0x27, 0x98, 0, sim::storage::Direction::None);
    EXPECT_TRUE(controller.Activity().paused.load());
    Bmic(0x27, 0x99, 0, sim::storage::Direction::None);
    EXPECT_FALSE(controller.Activity().paused.load());

    ASSERT_EQ(FlashWhole(BuildImage("0A1E1E5A", "7.13", std::vector<uint8_t>(64, 8))).status, 0);
    // Before any initiate: not running (255).
    EXPECT_EQ(Bmic(0x26, 0xD4, 3, sim::storage::Direction::In, std::vector<uint8_t>(16, 0)).data[0], 255);
    // Initiate with a delay of 300: delaying (251), with the delay set and
    // remaining, reported by the status page.
    Outcome initiate = Bmic(0x27, 0xD4, 2, sim::storage::Direction::Out, {0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(initiate.data[0], 0);
    // Target 3 reads the status page: the state in byte 0, the delay set in bytes 2-3 and the
    // remaining delay in bytes 4-5, little-endian.
    Outcome status = Bmic(0x26, 0xD4, 3, sim::storage::Direction::In, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(status.data[0], 251);
    EXPECT_EQ(status.data[2] | (status.data[3] << 8), 300);
    EXPECT_EQ(status.data[4] | (status.data[5] << 8), 300);
    // A second initiate reports the running activation.
    initiate = Bmic(0x27, 0xD4, 2, sim::storage::Direction::Out, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(initiate.data[0], 1);
    EXPECT_EQ(initiate.data[2], 0x04);
    // Target 4 aborts the delaying activation.
    EXPECT_EQ(Bmic(0x27, 0xD4, 4, sim::storage::Direction::Out, std::vector<uint8_t>(16, 0)).status, 0);
    // Aborted: the last attempt was aborted (252).
    EXPECT_EQ(Bmic(0x26, 0xD4, 3, sim::storage::Direction::In, std::vector<uint8_t>(16, 0)).data[0], 252);
    EXPECT_EQ(Firmware().running, "6.60");
    // Without a delay the staged image runs at once.
    EXPECT_EQ(Bmic(0x27, 0xD4, 2, sim::storage::Direction::Out, std::vector<uint8_t>(16, 0)).data[0], 0);
    EXPECT_EQ(Firmware().running, "7.13");
    // Nothing staged any more: validate reports it cannot activate.
    const Outcome validate = Bmic(0x26, 0xD4, 1, sim::storage::Direction::In, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(validate.data[0], 1);
    EXPECT_EQ(validate.data[2], 0x10);
    // Target 1 validates; an unknown target such as 9 is refused as an invalid CDB field.
    EXPECT_EQ(Bmic(0x26, 0xD4, 9, sim::storage::Direction::In, std::vector<uint8_t>(16, 0)).asc, kInvalidCdb);
}

TEST_F(ControllerFlashSide, BootStrapStoreKeepsWhatIsWrittenWithinItsBounds)
{
    // I2C diagnostic CDB: offset (2-3) and size (4-5) little-endian, 42h,
    // device D4h and bus 01h in bytes 8 and 9.
    auto write = [](uint16_t offset, uint16_t size, std::vector<uint8_t> data) {
        // For write(2045, 1), 2045 is 07FDh, so bytes 2-3 are FD 07 and bytes 4-5 are 01 00. The
        // tail puts 0, D4h and 01h in bytes 7-9.
        return Bmic(0x27, 0x42, (static_cast<uint32_t>(offset & 0xFF) << 24) | (static_cast<uint32_t>(offset >> 8) << 16) |
                                    (static_cast<uint32_t>(size & 0xFF) << 8) | (size >> 8),
                    sim::storage::Direction::Out, std::move(data), {0, 0xD4, 0x01});
    };
    auto read = [](size_t size) {
        // The buffer is filled with AAh, so any byte that reads 0 was written by the controller.
        return Bmic(0x26, 0x42, 0, sim::storage::Direction::In, std::vector<uint8_t>(size, 0xAA), {0, 0xD4, 0x01});
    };
    EXPECT_EQ(write(2045, 1, {0x5A}).status, 0);
    EXPECT_EQ(write(2046, 2, {0x11, 0x22}).status, 0);
    const Outcome whole = read(2048);
    EXPECT_EQ(whole.status, 0);
    // Byte 2044 was never written and reads 0; the two writes reach 2047, the store's last byte.
    EXPECT_EQ(whole.data[2044], 0);
    EXPECT_EQ(whole.data[2045], 0x5A);
    EXPECT_EQ(whole.data[2046], 0x11);
    EXPECT_EQ(whole.data[2047], 0x22);

    struct Case {
        const char* what;
        Outcome outcome;
    };
    // Each outcome is produced, in order, as the array is built. Writing 2 bytes at 2047 ends at
    // 2049, one byte past the 2048-byte store.
    const Case refused[] = {
        {"write past the end", write(2047, 2, {1, 2})},
        {"write at offset 2048", write(2048, 1, {1})},
        {"write of 0 bytes", write(0, 0, {})},
        {"write with less data than its size", write(0, 4, {1, 2})},
        {"read of more than 2048 bytes", read(2049)},
        {"another I2C device", Bmic(0x26, 0x42, 0, sim::storage::Direction::In, std::vector<uint8_t>(16), {0, 0xD0, 0x01})},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(c.outcome.status, 2) << c.what;
        EXPECT_EQ(c.outcome.asc, kInvalidCdb) << c.what;
    }
    // The store still matches the earlier full read, so no refused write changed it.
    EXPECT_EQ(read(2048).data, whole.data);
}

} // namespace
} // namespace simtest
