/*
 * Carries out the controller's soft reset, hard reset and active-ROM toggle on the
 * ControllerResetState that ControllerModel keeps. Both resets go through Reset, which applies a
 * firmware reset, performs any pending ROM swap, clears the LED, flash-collect and activity state,
 * and marks the controller absent for its reset time. Inactive settles the inactive ROM version on
 * first use.
 */
#include "sim/storage/controller_resets.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/storage_machine.h"

namespace sim::storage {

namespace {


// A BMIC write without data to target 0; else refused.
bool NoDataCommand(ScsiExchange& x)
{
    // CDB bytes 7-8 hold the transfer length, so any data or a non-zero target is refused.
    if (x.Opcode() != kBmicWrite || x.cdb.Be16(7) != 0 || BmicTarget(x) != 0) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return false;
    }
    return true;
}

std::string& Inactive(ControllerModel& self)
{
    ControllerResetState& state = self.ResetState();
    if (!state.inactiveRom) {
        // First use fixes the version: the description's inactive_rom, else whatever is running at
        // that moment.
        state.inactiveRom = self.Node().inactiveRom.empty() ? self.FlashFirmware().Running() : self.Node().inactiveRom;
    }
    return *state.inactiveRom;
}

// Under the controller's lock.
void Reset(ControllerModel& self, uint64_t nowMs)
{
    Firmware& firmware = self.FlashFirmware();
    firmware.Apply(FirmwareEvent::Reset);
    ControllerResetState& state = self.ResetState();
    if (state.togglePending) {
        std::string& inactive = Inactive(self);
        const std::string running = firmware.Running();
        // Copied before the inactive version is staged, so the image staged earlier can be put
        // back with its own activation.
        const auto staged = firmware.Description().staged;
        firmware.Stage(inactive, Activation::Immediate);
        if (staged) firmware.Stage(staged->version, staged->activation);
        // Writing through the reference swaps the ROMs: the version running before the swap
        // becomes the inactive one.
        inactive = running;
        state.togglePending = false;
    }
    self.LedState() = ControllerLedState{};
    ControllerFlashState& flash = self.FlashState();
    flash.collecting = false;
    flash.segmentCount = 0;
    flash.collected = 0;
    flash.buffer.clear();
    flash.activationPending = false;
    self.Activity().paused = false;
    self.Activity().hotplugEventsDisabled = false;
    // The controller stays absent until now plus the description's reset time.
    self.Machine().Faults().Vanish(self.Id(), nowMs + self.Node().resetMs);
}

} // namespace

void SoftResetController(ControllerModel& self, ScsiExchange& x)
{
    if (!NoDataCommand(x)) return;
    ++self.ResetState().softResets;
    Reset(self, x.nowMs);
}

void ToggleActiveRom(ControllerModel& self, ScsiExchange& x)
{
    if (!NoDataCommand(x)) return;
    (void)Inactive(self);
    self.ResetState().togglePending = !self.ResetState().togglePending;
}

void HardResetController(ControllerModel& self, uint64_t nowMs)
{
    self.WithFirmware([&](Firmware&) {
        ++self.ResetState().hardResets;
        Reset(self, nowMs);
    });
}

std::string InactiveRom(ControllerModel& self)
{
    std::string version;
    self.WithFirmware([&](Firmware&) { version = Inactive(self); });
    return version;
}

} // namespace sim::storage
