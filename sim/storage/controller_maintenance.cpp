/*
 * Routes BMIC pause and resume and the CSMI request through one Apply step on the adapter's
 * BackgroundActivity, and builds REQUEST SENSE from the device's pending sense.
 */
#include "sim/storage/controller_maintenance.h"

#include <algorithm>

namespace sim::storage {

namespace {


void Apply(DeviceModel& adapter, bool pause, bool hotplugEventsDisabled)
{
    BackgroundActivity& activity = adapter.Activity();
    activity.paused = pause;
    // Hot-plug events stay disabled only while paused, so any resume clears the flag.
    activity.hotplugEventsDisabled = pause && hotplugEventsDisabled;
    if (pause) {
        ++activity.pauses;
    } else {
        ++activity.resumes;
    }
}

void BmicPauseResume(ControllerModel& self, ScsiExchange& x, bool pause)
{
    // A write without data: CDB 7-8 (transfer length) zero, target in 2-5.
    if (x.Opcode() != kBmicWrite || x.cdb.Be16(7) != 0) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    const uint32_t target = BmicTarget(x);
    // Only targets 0 and 1 are accepted; target 1 pauses with hot-plug events disabled.
    if (target > 1) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    Apply(self, pause, target == 1);
}

} // namespace

void PauseBackgroundActivity(ControllerModel& self, ScsiExchange& x)
{
    BmicPauseResume(self, x, true);
}

void ResumeBackgroundActivity(ControllerModel& self, ScsiExchange& x)
{
    BmicPauseResume(self, x, false);
}

void RequestSense(DeviceModel& self, ScsiExchange& x)
{
    constexpr size_t kFixedSenseLength = 18;
    std::array<uint8_t, 32>& pending = self.PendingSense();
    std::array<uint8_t, kFixedSenseLength> reply{};
    // A zero first byte means nothing is pending, which gives fixed-format NO SENSE with an
    // additional length of 10 (18 - 8).
    if (pending[0] != 0) {
        std::copy(pending.begin(), pending.begin() + kFixedSenseLength, reply.begin());
    } else {
        reply[0] = 0x70;
        reply[7] = kFixedSenseLength - 8;
    }
    // Clearing after every read means that a second REQUEST SENSE answers NO SENSE.
    pending.fill(0);
    x.Reply(reply.data(), reply.size(), x.cdb.U8(4));
}

void CsmiPauseResumeActivity(DeviceModel& adapter, bool pause)
{
    // The CSMI path never disables hot-plug events.
    Apply(adapter, pause, false);
}

} // namespace sim::storage
