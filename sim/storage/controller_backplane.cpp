/*
 * Collects the backplane PICs of the controller's enclosures from the description tree into the
 * controller's backplane state, once, and serves the flash command aimed at one of them.
 * BackplanePics fills the map on its first call and returns it from then on. FlashBackplanePic
 * finds a PIC by the top byte of the target and checks the command and the image. A good image's
 * version becomes the PIC's new application; a bad one leaves the PIC in its boot loader.
 */
#include "sim/storage/controller_backplane.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"

namespace sim::storage {

namespace {

// Compared against the low 24 bits of a target only, since the top byte carries the box index.
constexpr uint32_t kBackplaneTarget = 0x00020000;

void Collect(const NodeDescription& node, std::map<uint8_t, BackplanePic>& pics)
{
    for (const auto& child : node.children) {
        if (child->kind == Kind::Enclosure && child->backplanePic) {
            BackplanePic pic;
            pic.application = child->backplanePic->application;
            pic.bootloader = child->backplanePic->bootloader;
            pic.product = child->backplanePic->product;
            // Keyed by the box index when the enclosure has a box record, else by its node number;
            // a later enclosure with the same key replaces an earlier one.
            pics[child->box ? child->box->index : static_cast<uint8_t>(child->number)] = pic;
        }
        Collect(*child, pics);
    }
}

// A version text of one to three digits up to 255.
bool ApplicationVersion(const std::string& text, uint8_t& version)
{
    // Example: "42" gives 42; "256" passes the length check but fails the range check; "0042"
    // fails on length.
    if (text.empty() || text.size() > 3) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    version = static_cast<uint8_t>(value);
    return true;
}

} // namespace

bool IsBackplaneTarget(uint32_t target)
{
    return (target & 0x00FFFFFF) == kBackplaneTarget;
}

std::map<uint8_t, BackplanePic>& BackplanePics(ControllerModel& self)
{
    ControllerBackplaneState& state = self.BackplaneState();
    if (!state.loaded) {
        Collect(self.Node(), state.pics);
        state.loaded = true;
    }
    return state.pics;
}

void FlashBackplanePic(ControllerModel& self, ScsiExchange& x)
{
    std::map<uint8_t, BackplanePic>& pics = BackplanePics(self);
    const auto pic = pics.find(static_cast<uint8_t>(BmicTarget(x) >> 24));
    // The big-endian length in CDB bytes 7-8 must equal the data length, so a transfer of any
    // other size is refused.
    if (x.Opcode() != kBmicWrite || x.direction != Direction::Out || pic == pics.end() || x.data.size() == 0 ||
        x.cdb.Be16(7) != x.data.size()) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    const ImageInfo info = CheckImage(x.data.data(), x.data.size(), kBackplanePicImageProduct);
    uint8_t version = 0;
    if (info.check != ImageCheck::Ok || !ApplicationVersion(info.version, version)) {
        pic->second.inBootloader = true;
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInParameters, 0);
        return;
    }
    pic->second.application = version;
    pic->second.inBootloader = false;
    ++pic->second.flashes;
    x.transferred = static_cast<uint32_t>(x.data.size());
}

} // namespace sim::storage
