// The devices an array controller reaches besides its drives: the NVRAM
// devices on its two I2C buses, its flash-backed write-cache module and the
// carriers its drives sit in.
//
// - The NVRAM devices on buses 0 and 1 (I2C ids 4 and 5) sit on the
//   backplanes of the boxes there; sense bus parameters (65h) reports them
//   through the box's bay count (controller_boxes.h). I2C id 8 is the
//   controller's own NVRAM.
// - NVRAM pass-through (46h): the I2C id in the top byte of the target; a
//   write (27h) sets bit 16 of the target and stores its data from offset 0,
//   a read (26h) has bit 16 clear and returns the device's first bytes. A
//   device that is not there is refused with ILLEGAL REQUEST / INVALID FIELD
//   IN CDB; so is data larger than the device.
// - Flash (6Ch, write): target 0 hands an image to the write-cache module;
//   bit 16 of the target set names a drive's carrier, the drive number's
//   low byte in the top byte of the target and its high byte in byte 9.
//   The image is checked as every device checks one (format, CRC, product:
//   kCacheModuleImageProduct or kCarrierImageProduct) and runs at once; a
//   refused image (05h/26h/00h) leaves the running version as it was. A
//   drive number with no drive, and a controller without a cache module,
//   refuse the command (05h/24h/00h). Target bit 17 (with bits 0-16
//   clear) names a backplane PIC (controller_backplane.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

inline constexpr const char* kCacheModuleImageProduct = "VELAFBWC";
inline constexpr const char* kCarrierImageProduct = "VELACARRIER";

struct ControllerNvramState {
    static constexpr std::size_t kNvramSize = 1024;
    static constexpr uint8_t kOwnNvramId = 8;

    // NVRAM devices by I2C id; the built-in layout has one on bus 0 (id 4)
    // and the controller's own (id 8).
    std::map<uint8_t, std::vector<uint8_t>> nvram = {
        {4, std::vector<uint8_t>(kNvramSize, 0xFF)},
        {kOwnNvramId, std::vector<uint8_t>(kNvramSize, 0xFF)},
    };
    // A device that stores every byte written but reads back this mask
    // XORed into byte 0 (a failing part); 0: none.
    uint8_t corruptReadBack = 0;
    // A device that answers a read with at most this many bytes (a part
    // that stops early); 0: as many as asked for.
    std::size_t readLimit = 0;
    // The write-cache module's running firmware; none: no module.
    std::optional<std::string> cacheModule = std::string("1.00");
    // Carrier firmware by drive number; a drive not listed runs "1.00".
    std::map<uint16_t, std::string> carriers;

    std::string CarrierFirmware(uint16_t drive) const
    {
        const auto it = carriers.find(drive);
        return it == carriers.end() ? std::string("1.00") : it->second;
    }
};

// BMIC handlers (entered into ControllerModel::BmicTable()).
void NvramPassThrough(ControllerModel& self, ScsiExchange& x);    // 46h
void FlashCacheOrCarrier(ControllerModel& self, ScsiExchange& x); // 6Ch

} // namespace sim::storage
