// Background tasks of the simulated array controller, kept as controller
// state a test sets between commands: the surface scan, which sense surface
// status (70h) reports as running by a non-zero 16-bit value at 100.
#pragma once

namespace sim::storage {

struct ControllerTaskState {
    bool surfaceScanRunning = false;
};

} // namespace sim::storage
