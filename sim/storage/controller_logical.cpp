#include "sim/storage/controller_logical.h"

#include "sim/storage/wire.h"

#include <array>
#include <map>
#include <string>

namespace sim::storage {

namespace {

constexpr size_t kStatusLength = 3584;
constexpr size_t kStatusLengthField = 1020;
constexpr size_t kConfigLength = 1024;
constexpr size_t kConfigLengthField = 256;

uint16_t DriveNumber(const ScsiExchange& x)
{
    return static_cast<uint16_t>(x.cdb.U8(1) | (x.cdb.U8(9) << 8));
}

// The controller's fault-tolerance code of a RAID level text.
uint8_t FaultTolerance(const NodeDescription& drive)
{
    if (drive.faultTolerance) return *drive.faultTolerance;
    static const std::map<std::string, uint8_t> codes = {
        {"0", 0}, {"4", 1}, {"1", 2}, {"10", 2}, {"5", 3}, {"50", 3},
        {"51", 4}, {"6", 5}, {"60", 5}, {"1qtx", 6}, {"10qtx", 6},
    };
    const auto it = codes.find(drive.raid);
    return it != codes.end() ? it->second : 0;
}

bool ReadOnly(ScsiExchange& x)
{
    if (x.Opcode() == 0x26) return true;
    x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
    return false;
}

} // namespace

void LogicalDriveStatus(ControllerModel& self, ScsiExchange& x)
{
    if (!ReadOnly(x)) return;
    std::array<uint8_t, kStatusLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetLe32(kStatusLengthField, static_cast<uint32_t>(reply.size()));
    if (const NodeDescription* drive = self.LogicalDrive(DriveNumber(x))) {
        r.SetU8(0, drive->status);
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void LogicalDriveConfiguration(ControllerModel& self, ScsiExchange& x)
{
    if (!ReadOnly(x)) return;
    std::array<uint8_t, kConfigLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetLe32(kConfigLengthField, static_cast<uint32_t>(reply.size()));
    if (const NodeDescription* drive = self.LogicalDrive(DriveNumber(x))) {
        r.SetLe16(10, static_cast<uint16_t>(drive->members.empty() ? 1 : drive->members.size()));
        r.SetU8(12, FaultTolerance(*drive));
        r.SetU8(82, FaultTolerance(*drive));
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
