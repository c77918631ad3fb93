/*
 * Answers the sideband, board-power, power-mode and cache senses with fixed records built in
 * place. Every handler first requires the BMIC read 26h and refuses anything else with ILLEGAL
 * REQUEST / INVALID FIELD IN CDB. The reply is then selected by the CDB's target. The cache sense
 * hands two of its cases on to the volume-configuration and controller-info handlers.
 */
#include "sim/storage/controller_features.h"
#include "sim/storage/controller_info.h"
#include "sim/storage/controller_volume_config.h"

#include <array>

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint32_t kI2cTarget = 0x10000;
constexpr uint32_t kMctpTarget = 0x20000;
constexpr uint32_t kPowerModeTarget = 1;
constexpr uint32_t kDefaultPowerModeTarget = 3;
constexpr uint16_t kCacheRamSelector = 3;
constexpr uint32_t kPerformantMode = 4;

// On refusal the check condition is already set, so callers only return.
bool IsRead(ScsiExchange& x)
{
    if (x.Opcode() != 0x26) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return false;
    }
    return true;
}

template <size_t N>
void Answer(ScsiExchange& x, const std::array<uint8_t, N>& reply)
{
    x.Reply(reply.data(), reply.size(), x.data.size());
}

// Memory used and available, then per algorithm: type, bytes per cache line,
// fixed header size, data volumes per cache volume, cache and data volume bits.
void CacheRamInformation(ScsiExchange& x)
{
    // Per-algorithm records are 7 bytes each from offset 11, so the two algorithms sit at 11 and
    // 18.
    std::array<uint8_t, 512> reply{};
    wire::Bytes r(reply.data(), reply.size());
    constexpr uint16_t kAlgorithms = 2;
    // Written as 9 plus 7 per algorithm: 23 for the two here.
    r.SetLe16(0, 9 + 7 * kAlgorithms);
    r.SetLe32(3, 0x00100000);
    r.SetLe32(7, 0x00400000);
    for (uint16_t i = 0; i < kAlgorithms; ++i) {
        const size_t at = 11 + 7 * i;
        r.SetU8(at, static_cast<uint8_t>(i + 1));
        r.SetU8(at + 1, 64);
        r.SetLe16(at + 2, 512);
        r.SetU8(at + 4, 8);
        r.SetU8(at + 5, 40);
        r.SetU8(at + 6, 48);
    }
    Answer(x, reply);
}
} // namespace

void SenseSideband(ControllerModel&, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    std::array<uint8_t, 256> reply{};
    // Only the two sideband targets are known; any other target, zero included, is refused.
    switch (BmicTarget(x)) {
    case kI2cTarget:
        reply[0] = 0x50;
        reply[1] = 0x0B; // 400 kHz, clock stretching
        break;
    case kMctpTarget:
        reply[0] = 0x08;
        reply[1] = 0x3A;
        break;
    default: x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0); return;
    }
    Answer(x, reply);
}

void TotalBoardPower(ControllerModel&, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    std::array<uint8_t, 4> reply{};
    wire::Bytes(reply.data(), reply.size()).SetLe32(0, 11000);
    Answer(x, reply);
}

void PowerMode(ControllerModel&, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    switch (BmicTarget(x)) {
    case kPowerModeTarget: {
        // Bytes 0-3 and 4-7 both carry the performant mode; the rest of the 17 bytes stays zero.
        std::array<uint8_t, 17> reply{};
        wire::Bytes r(reply.data(), reply.size());
        r.SetLe32(0, kPerformantMode);
        r.SetLe32(4, kPerformantMode);
        Answer(x, reply);
        return;
    }
    case kDefaultPowerModeTarget: Answer(x, std::array<uint8_t, 1>{static_cast<uint8_t>(kPerformantMode)}); return;
    default: x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0); return;
    }
}

void CacheSense(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    // The page selector lives in the upper half of the target; target 30000h gives selector 3.
    const uint32_t selector = BmicTarget(x) >> 16;
    // The cache-memory page is tested first, so selector 3 wins even when CDB byte 1 asks for a
    // logical drive's pair.
    if (selector == kCacheRamSelector) {
        CacheRamInformation(x);
        return;
    }
    if (x.cdb.U8(1) == 1) { // a logical drive's SSD-cache pair
        SsdCachePage(self, x);
        return;
    }
    // Only reached when byte 1 is not 1, so selector 0 with byte 1 set still goes to the SSD-cache
    // page.
    if (selector == 0) { // the cache configuration status
        SenseCacheConfigStatus(self, x);
        return;
    }
    x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
}

} // namespace sim::storage
