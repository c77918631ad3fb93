// The array controller's firmware side: the collect buffer that a new image
// is handed over in (free D3h, collect D2h in numbered 16 KiB segments, flash
// F7h), online firmware activation (D4h with its sub-commands) and the
// 2048-byte boot-strap store reached with the I2C diagnostic command (42h).
// Background activity (98h, 99h) is controller_maintenance's.
//
// Ordering rules: collecting starts only after the buffer was freed, and
// the segments of one image come in order, numbered from 1, each naming the
// same count, all but the last 16384 bytes long; flashing needs every
// segment of the count. A step out of order is refused with ILLEGAL REQUEST
// / COMMAND SEQUENCE ERROR (05h/2Ch/00h) and drops what was collected; an
// image that fails the check (format, CRC, another model's) is refused with
// ILLEGAL REQUEST / INVALID FIELD IN PARAMETER LIST (05h/26h/00h). Either
// way the running firmware stays as it was. An accepted image becomes the
// running version at once when the controller's description says
// "immediate", else it is staged for the next reboot (or for an online
// activation).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

// The controller's flash state at run time.
struct ControllerFlashState {
    static constexpr uint32_t kSegmentSize = 16384;
    static constexpr std::size_t kBootStrapSize = 2048;

    // Collecting: the buffer was freed; segments 1 .. collected arrived.
    bool collecting = false;
    uint16_t segmentCount = 0;
    uint16_t collected = 0;
    std::vector<uint8_t> buffer;
    // Online activation: an initiate with a delay waits until it is
    // aborted. The initiate-status reply reports, by the status codes of the
    // activation: a running stage (1 flushing .. 6 resetting) with its
    // percentage when a test set one, else a waiting initiate (251, delaying,
    // with the delay set and remaining), else the outcome of the last
    // attempt (255 not running, 252 aborted, 254 failed).
    bool activationPending = false;
    uint16_t activationDelay = 0;
    uint16_t activationRemaining = 0;
    uint8_t activationStage = 0;
    uint8_t activationPercent = 0;
    uint8_t activationOutcome = 255;
    std::array<uint8_t, kBootStrapSize> bootStrap{};
};

// BMIC handlers (entered into ControllerModel::BmicTable()).
void CollectBuffer(ControllerModel& self, ScsiExchange& x);             // D2h, data out
void FreeCollectedBuffer(ControllerModel& self, ScsiExchange& x);       // D3h
void OnlineFirmwareActivation(ControllerModel& self, ScsiExchange& x);  // D4h
void FlashControllerFirmware(ControllerModel& self, ScsiExchange& x);   // F7h
void BootStrapDiagnostic(ControllerModel& self, ScsiExchange& x);       // 42h, read 26h / write 27h

} // namespace sim::storage
