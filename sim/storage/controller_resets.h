// Resets of the simulated array controller and its active-ROM toggle.
//
// - Soft reset (40h, BMIC WRITE without data): the controller answers, then
//   is gone for the description's "reset_ms" of virtual time (opens of its
//   path fail with ERROR_FILE_NOT_FOUND and its I/O controls with
//   ERROR_DEVICE_NOT_CONNECTED) and comes back: an image staged for a reset
//   runs, a toggled ROM becomes the active one, and what the controller kept
//   only in memory (drive identification, the collect buffer, a waiting
//   online activation, paused background activity) is gone.
// - A hard reset (HardResetController, the machine resetting the controller
//   from outside) does the same without a command.
// - Toggle active ROM (FCh, BMIC WRITE without data): the inactive ROM image
//   (the description's "inactive_rom", else the version running at start)
//   becomes the active one at the next reset; a second toggle before that
//   takes the first back.
// A command with data or a non-zero target is refused with ILLEGAL REQUEST /
// INVALID FIELD IN CDB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

struct ControllerResetState {
    // The version in the ROM that is not running; set on first use.
    std::optional<std::string> inactiveRom;
    bool togglePending = false;
    uint32_t softResets = 0;
    uint32_t hardResets = 0;
};

// BMIC handlers (entered into ControllerModel::BmicTable()).
void SoftResetController(ControllerModel& self, ScsiExchange& x); // 40h
void ToggleActiveRom(ControllerModel& self, ScsiExchange& x);     // FCh

// The machine resets the controller (takes the controller's lock).
void HardResetController(ControllerModel& self, uint64_t nowMs);
// The version in the controller's inactive ROM (between commands).
std::string InactiveRom(ControllerModel& self);

} // namespace sim::storage
