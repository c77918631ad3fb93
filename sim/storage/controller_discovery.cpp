#include "sim/storage/controller_discovery.h"
#include "sim/storage/controller_encryption.h"
#include "sim/storage/controller_info.h"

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
    // The pages are read with the target FFFF0000h.
    if (x.Opcode() != 0x26 || !self.Node().featurePages || BmicTarget(x) != 0xFFFF0000u) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::array<uint8_t, 512> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetU8(4, kRaidSupportPage);
    r.SetU8(5, kRaidSupportSubPage);
    r.SetLe16(6, kRaidSupportLength);
    // The support word sits 8 bytes into the page; RAID 5 (bit 3) not offered.
    r.SetLe32(4 + 8, kTripleMirrorsSupported);
    // Then the pages of the controller's information and of its encryption.
    size_t at = AppendFeaturePages(self, r, 4 + 4 + kRaidSupportLength);
    if (self.Node().encryption) {
        const std::vector<uint8_t> encryption = EncryptionFeaturePage(self.Node());
        if (at + encryption.size() <= reply.size()) at += r.CopyIn(at, encryption.data(), encryption.size());
    }
    r.SetLe16(2, static_cast<uint16_t>(at));
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
