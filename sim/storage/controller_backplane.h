// The PICs on the backplanes of the simulated controller's enclosures (the
// description's "backplane_pic" of a box), each with firmware of its own,
// reached through the controller's flash command (6Ch, BMIC WRITE) with the
// box index (the bus at which the controller reports the box) in the top byte of the target and 02h in the next (target bits 0-15
// zero). The CDB's length field must equal the data length. The image is
// checked as every device checks one (format, CRC, product kBackplanePicImageProduct);
// its version text is the new application version (0 to 255). A good image
// runs at once; a refused one (05h/26h/00h) leaves the PIC in its boot
// loader with the application version as it was, until a good image comes.
// A box without a PIC refuses the command (05h/24h/00h).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

inline constexpr const char* kBackplanePicImageProduct = "VELAPIC";

struct BackplanePic {
    uint8_t application = 1;
    uint8_t bootloader = 1;
    bool inBootloader = false;
    std::string product;
    uint32_t flashes = 0;
};

struct ControllerBackplaneState {
    bool loaded = false;
    std::map<uint8_t, BackplanePic> pics; // by box index
};

// True when the flash command's target names a backplane PIC.
bool IsBackplaneTarget(uint32_t target);
// The 6Ch handler's backplane case.
void FlashBackplanePic(ControllerModel& self, ScsiExchange& x);
// The PICs by box index, from the description on first use (between
// commands, or under the controller's lock).
std::map<uint8_t, BackplanePic>& BackplanePics(ControllerModel& self);

} // namespace sim::storage
