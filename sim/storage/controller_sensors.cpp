/*
 * Answers sense sensor info from the controller's sensor table, packing at most 32 entries into a
 * fixed 1516-byte little-endian reply.
 */
#include "sim/storage/controller_sensors.h"

#include "sim/storage/controller_model.h"

#include <algorithm>
#include <array>

namespace sim::storage {

namespace {

constexpr size_t kReplySize = 1516;
constexpr size_t kFirstEntry = 12;
constexpr size_t kEntrySize = 47;
constexpr size_t kMaxEntries = 32;

} // namespace

std::vector<ControllerSensor> DefaultControllerSensors()
{
    // Fields are location, current, highest, valid: the first entry is location 0 reading 24 with
    // a highest of 31.
    return {{0, 24, 31, 1}, {1, 52, 61, 1}, {6, 38, 45, 1}, {7, 30, 36, 1}};
}

void SenseSensorInfo(ControllerModel& self, ScsiExchange& x)
{
    if (x.Opcode() != kBmicRead || x.direction != Direction::In || BmicTarget(x) != 0) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    const std::vector<ControllerSensor>& sensors = self.Sensors();
    std::array<uint8_t, kReplySize> reply{};
    wire::Bytes r(reply.data(), reply.size());
    // A table of more than 32 sensors is cut to its first 32. Entry i starts at 12 + 47*i, so
    // entry 2 starts at 106, and entry 31 ends at byte 1488, inside the reply.
    const size_t count = std::min(sensors.size(), kMaxEntries);
    r.SetLe32(0, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kFirstEntry + kEntrySize * i;
        r.SetLe32(at + 4, sensors[i].current);
        r.SetU8(at + 10, sensors[i].location);
        r.SetLe16(at + 13, sensors[i].valid);
        r.SetLe32(at + 15, sensors[i].highest);
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
