#include "sim/storage/controller_discovery.h"

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint8_t kRaidSupportPage = 2;
constexpr uint8_t kRaidSupportSubPage = 1;
constexpr uint16_t kRaidSupportLength = 12;
constexpr uint32_t kTripleMirrorsSupported = 1u << 10;
} // namespace

void SenseFeaturePages(ControllerModel& self, ScsiExchange& x)
{
    if (x.Opcode() != 0x26 || !self.Node().featurePages) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::array<uint8_t, 512> reply{};
    wire::Bytes r(reply.data(), reply.size());
    const uint16_t total = 4 + 4 + kRaidSupportLength;
    r.SetLe16(2, total);
    r.SetU8(4, kRaidSupportPage);
    r.SetU8(5, kRaidSupportSubPage);
    r.SetLe16(6, kRaidSupportLength);
    // The support word sits 8 bytes into the page; RAID 5 (bit 3) not offered.
    r.SetLe32(4 + 8, kTripleMirrorsSupported);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
