/*
 * Answers two drive-information reads with fixed contents: statistics for any drive index that
 * DriveAt finds, the same for every drive, and an erase-progress table in which every word is
 * zero.
 */
#include "sim/storage/controller_driveinfo.h"

#include <array>

namespace sim::storage {

namespace {
using namespace sense;

constexpr size_t kMnpLength = 512;
constexpr uint32_t kServiceMinutes = 8760 * 60;
constexpr uint64_t kSectorsRead = 123456789;
constexpr uint64_t kSectorsWritten = 98765432;
// The erase-progress record: a 20-byte header, then one word per drive.
constexpr size_t kEraseHeader = 20;
constexpr uint16_t kEraseWords = 256;
constexpr uint16_t kLogicalWords = 64;

// Joins CDB byte 9 as the high byte to byte 2 as the low byte, so bytes 05h and 01h give drive
// 0105h.
uint16_t DriveIndex(const ScsiExchange& x)
{
    return static_cast<uint16_t>(x.cdb.U8(2) | (x.cdb.U8(9) << 8));
}
} // namespace

void SenseMnpStatistics(ControllerModel& self, ScsiExchange& x)
{
    if (x.Opcode() != 0x26 || !self.DriveAt(DriveIndex(x))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::array<uint8_t, kMnpLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetLe32(68, kServiceMinutes);
    r.SetLe64(72, kSectorsRead);
    r.SetLe64(96, kSectorsWritten);
    r.SetLe64(112, 4242);
    // Counters the drive does not keep read as all ones.
    r.SetLe16(150, 0xFFFF);
    r.SetLe64(120, ~0ull);
    r.SetLe32(182, 1);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

// Ignores the controller and any drive index, since no erase is ever in progress here.
void SenseDriveEraseProgress(ControllerModel&, ScsiExchange& x)
{
    if (x.Opcode() != 0x26) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // No drive is being erased: every word is 0.
    std::array<uint8_t, kEraseHeader + 2 * (kEraseWords + kLogicalWords)> reply{};
    wire::Bytes r(reply.data(), reply.size());
    // The header gives the offsets: drive words start at 20 and logical words at 20 + 2*256 = 532.
    // The total is 20 + 2*(256+64) = 660 bytes.
    r.SetLe32(0, kEraseHeader);
    r.SetLe32(4, kEraseHeader + 2 * kEraseWords);
    r.SetLe16(8, kEraseWords);
    r.SetLe16(10, kLogicalWords);
    r.SetLe32(12, static_cast<uint32_t>(reply.size()));
    r.SetLe32(16, kEraseHeader);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
