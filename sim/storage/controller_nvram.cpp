/*
 * Carries out two BMIC handlers for devices the controller reaches besides its drives. NVRAM
 * pass-through reads and writes byte vectors held by I2C id in the controller's
 * ControllerNvramState. The flash handler records checked firmware images as version strings for
 * the write-cache module or a drive's carrier, or passes backplane targets to FlashBackplanePic.
 * Both handlers read the 32-bit target from CDB bytes 2-5 and refuse malformed commands with a
 * check condition.
 */
#include "sim/storage/controller_nvram.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"

#include <algorithm>

namespace sim::storage {

namespace {
using namespace sense;

// Bit 16 of the target must agree with the opcode: it is set for an NVRAM write and for a carrier
// flash.
constexpr uint32_t kWriteBit = 0x00010000;

bool Refuse(ScsiExchange& x)
{
    // Raises ILLEGAL REQUEST / INVALID FIELD IN CDB on the exchange.
    x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
    return false;
}

// Checks an image and answers whether it was taken; a refused one is
// answered with INVALID FIELD IN PARAMETER LIST.
std::optional<std::string> TakeImage(ScsiExchange& x, const char* product)
{
    const ImageInfo info = CheckImage(x.data.data(), x.data.size(), product);
    if (info.check != ImageCheck::Ok) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return std::nullopt;
    }
    // Only an accepted image counts its whole data as transferred; its version string becomes the
    // running firmware.
    x.transferred = static_cast<uint32_t>(x.data.size());
    return info.version;
}
} // namespace

void NvramPassThrough(ControllerModel& self, ScsiExchange& x)
{
    ControllerNvramState& state = self.NvramState();
    const uint32_t target = x.cdb.Be32(2);
    const uint8_t id = static_cast<uint8_t>(target >> 24);
    const bool write = x.Opcode() == kBmicWrite;
    const auto device = state.nvram.find(id);
    // Refused when the id has no device, when the opcode disagrees with bit 16, when the data is
    // longer than the device, when the direction disagrees with the opcode, or when there is no
    // data; for example, a 2048-byte read of a 1024-byte device is refused rather than shortened.
    if (device == state.nvram.end() || write != ((target & kWriteBit) != 0) ||
        x.data.size() > device->second.size() ||
        x.direction != (write ? Direction::Out : Direction::In) || x.data.size() == 0) {
        Refuse(x);
        return;
    }
    std::vector<uint8_t>& bytes = device->second;
    if (write) {
        // A write always starts at offset 0 and leaves the bytes past the data's length as they
        // were.
        std::copy(x.data.data(), x.data.data() + x.data.size(), bytes.begin());
        x.transferred = static_cast<uint32_t>(x.data.size());
        return;
    }
    // With readLimit 4 and a 16-byte request, count is 4; the empty-data check above keeps count
    // at 1 or more, so reply[0] exists.
    const std::size_t count = state.readLimit != 0 ? std::min(state.readLimit, x.data.size()) : x.data.size();
    std::vector<uint8_t> reply(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    // The mask changes only the returned copy, so the stored bytes stay as written.
    reply[0] ^= state.corruptReadBack;
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void FlashCacheOrCarrier(ControllerModel& self, ScsiExchange& x)
{
    ControllerNvramState& state = self.NvramState();
    const uint32_t target = x.cdb.Be32(2);
    // Only a data-out BMIC WRITE can carry an image.
    if (x.Opcode() != kBmicWrite || x.direction != Direction::Out) {
        Refuse(x);
        return;
    }
    if (IsBackplaneTarget(target)) {
        FlashBackplanePic(self, x);
        return;
    }
    if ((target & kWriteBit) == 0) {
        // With bit 16 clear, only target 0 is valid, and only while cacheModule holds a version.
        if (target != 0 || !state.cacheModule) {
            Refuse(x);
            return;
        }
        if (const auto version = TakeImage(x, kCacheModuleImageProduct)) state.cacheModule = *version;
        return;
    }
    // The top byte of the target is the low byte and CDB byte 9 is the high byte: 05h and 01h give
    // drive 0105h = 261.
    const uint16_t drive = static_cast<uint16_t>((target >> 24) | (static_cast<uint16_t>(x.cdb.U8(9)) << 8));
    const auto at = self.DriveAt(drive);
    // Bits 0-23 must be exactly bit 16, and the index must name a device other than a tape, SEP or
    // expander.
    if ((target & 0x00FFFFFF) != kWriteBit || !at || at->node->kind == Kind::TapeDrive ||
        at->node->kind == Kind::Sep || at->node->kind == Kind::Expander) {
        Refuse(x);
        return;
    }
    // Replaces the default version that CarrierFirmware reports for this drive number.
    if (const auto version = TakeImage(x, kCarrierImageProduct)) state.carriers[drive] = *version;
}

} // namespace sim::storage
