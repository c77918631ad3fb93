/*
 * Answers and stores the drive-identify record through the controller's LedState. LayoutOf sizes
 * the record from the model's drive limit. SetMaintenance stores the duration, the virtual-clock
 * time of the set and the map. SenseMaintenance and DriveIdentifying read that state back, and
 * both use Running to judge whether the identify interval has passed.
 */
#include "sim/storage/controller_leds.h"

#include "sim/storage/controller_model.h"

#include <algorithm>

namespace sim::storage {

namespace {

constexpr size_t kDirectMap = 8;
constexpr size_t kExtendedMapPosition = 264;
constexpr size_t kRecordLength = 268;
constexpr size_t kExtendedMap = 1024;
constexpr uint16_t kDirectLimit = 128;

struct Layout {
    size_t mapAt;
    size_t length;
    uint16_t drives;
};

// Example: a 256-drive model gives a map at 1024 and a length of 1280, while a 128-drive model
// gives a map at 8 and a length of 512.
Layout LayoutOf(const ControllerModel& self)
{
    const uint16_t drives = self.Node().model->maxPhysicalDrives;
    if (drives <= kDirectLimit) return {kDirectMap, 512, drives};
    return {kExtendedMap, kExtendedMap + drives, drives};
}

uint64_t ElapsedTenths(const ControllerLedState& state, uint64_t nowMs)
{
    // A clock earlier than the set time counts as 0 elapsed rather than wrapping the unsigned
    // difference.
    return nowMs > state.setAtMs ? (nowMs - state.setAtMs) / 100 : 0;
}

bool Running(const ControllerLedState& state, uint64_t nowMs)
{
    // Example: duration 51 set at 1000 ms has 49 tenths elapsed at 5900 ms, and 49 < 50 keeps it
    // running; at 6000 ms, 50 < 50 fails and it stops. Durations 0 and 1 never run.
    return state.duration > 1 && ElapsedTenths(state, nowMs) < state.duration - 1;
}

} // namespace

void SenseMaintenance(ControllerModel& self, ScsiExchange& x)
{
    if (x.Opcode() != kBmicRead || x.direction != Direction::In || BmicTarget(x) != 0) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    const Layout layout = LayoutOf(self);
    const ControllerLedState& state = self.LedState();
    std::vector<uint8_t> reply(layout.length, 0);
    wire::Bytes r(reply.data(), reply.size());
    r.SetLe32(0, state.duration);
    r.SetLe32(4, static_cast<uint32_t>(std::min<uint64_t>(ElapsedTenths(state, x.nowMs), state.duration)));
    if (layout.mapAt != kDirectMap) r.SetLe16(kExtendedMapPosition, static_cast<uint16_t>(layout.mapAt));
    r.SetLe32(kRecordLength, static_cast<uint32_t>(layout.length));
    if (Running(state, x.nowMs)) {
        // The map is reported only while running, so an expired or never-set state leaves it zero;
        // the copy is bounded by both the stored map and the drive count.
        for (size_t p = 0; p < state.map.size() && p < layout.drives; ++p) reply[layout.mapAt + p] = state.map[p];
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void SetMaintenance(ControllerModel& self, ScsiExchange& x)
{
    if (x.Opcode() == kBmicRead || x.direction != Direction::Out || BmicTarget(x) != 0) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    const Layout layout = LayoutOf(self);
    const bool extended = layout.mapAt != kDirectMap;
    // Example: a 256-drive controller needs at least 1280 bytes of data, and the word at 264 must
    // equal 1024.
    if (x.data.size() < layout.mapAt + layout.drives ||
        (extended && x.data.Le16(kExtendedMapPosition) != layout.mapAt)) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInParameters, 0);
        return;
    }
    ControllerLedState& state = self.LedState();
    state.duration = x.data.Le32(0);
    state.setAtMs = x.nowMs;
    state.map.assign(x.data.data() + layout.mapAt, x.data.data() + layout.mapAt + layout.drives);
    ++state.sets;
    x.transferred = static_cast<uint32_t>(x.data.size());
}

bool DriveIdentifying(ControllerModel& self, uint16_t position, uint64_t nowMs)
{
    const ControllerLedState& state = self.LedState();
    // Positions past the stored map, including every position before the first set, answer false.
    return Running(state, nowMs) && position < state.map.size() && state.map[position] != 0;
}

} // namespace sim::storage
